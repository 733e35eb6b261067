// copy_stall_test.cpp -- a copy whose transfer the archive never ends:
// koru_server with vaultgate over the archive emulator, whose every STOR is
// answered 150 and then nothing more, and filegate over the content-manager
// stand-in. The copy's wait ends once its target has stopped growing for
// the bound, with the usual cleanup of a failed copy.
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "system_test.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

namespace {

using ms::file_of;
using ms::outcome;
using namespace std::chrono_literals;

struct NeverEndingStores : ms::SystemTest {
  bed::FtpArchive archive{[] {
    bed::FtpArchive::Options o;
    o.never_end_stor = true;
    return o;
  }()};
  bed::Vaultgate vault{names, bed::Vaultgate::server_of(archive), "vault1"};
  bed::ContentManager cm;
  bed::Filegate video{names};

  void SetUp() override {
    server_env = {"KORU_COPY_STALL=3"};
    SystemTest::SetUp();
    if (HasFatalFailure()) return;
    ui->register_VFS(root, "filegate", "V1", 0);
  }

  std::size_t archive_records() {
    ASdata_var d = ui->get_AS_info(root, "A1");
    return d->files.length();
  }
};

TEST_F(NeverEndingStores, ACopyWhoseTargetStopsGrowingEndsFailedAndFreesItsSource) {
  insert(root, "/sea", bed::random_bytes(1048576 + 3, 41));
  ASSERT_TRUE(bed::eventually([&] {
    movie_data_var d = ui->get_movie_info(root, "/sea");
    return d->present_VFS.length() == 1 && !(d->present_VFS[0].file_stat & FILE_UPLOADING);
  }, 60s)) << server.process().out();
  // Registered only now, so that the insert made no archive copy of its own.
  ui->register_AS(root, "vault1", "A1");

  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/sea", "V1", "A1"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] { return bed::command_index(archive.commands(), "STOR sea") >= 0; }));
  EXPECT_TRUE(bed::eventually([&] { return archive_records() == 0; }, 60s))
      << "the copy still waits for an end that never comes";
  EXPECT_TRUE(server.process().wait_out("store_file: the target has not grown for 3 s"))
      << server.process().out();
  EXPECT_TRUE(bed::eventually([&] { return file_of(archive.root() + "/sea") == "<none>"; }))
      << "the target goes with the failed copy";
  // The source is no longer read by a running copy.
  EXPECT_TRUE(bed::eventually(
      [&] { return outcome([&] { ui->remove_file_from(root, "/sea", "V1"); }) == "ok"; }, 30s));
}

}  // namespace
