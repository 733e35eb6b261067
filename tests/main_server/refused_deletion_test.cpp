// refused_deletion_test.cpp -- remote deletions that their servers do not
// take: a content manager that finds the title busy, an archive that will
// not delete the file (and answers as it answers for a file it does not
// have). Each stays owed with a line, is tried again while the server runs,
// and is left to the next start after the last retry.
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "system_test.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

namespace {

using ms::count;
using ms::file_of;
using ms::outcome;
using namespace std::chrono_literals;

struct RefusedDeletions : ms::SystemTest {
  // The first two deletions on the video server find the title busy.
  bed::ContentManager cm{[] {
    bed::ContentManager::Options o;
    o.fail = {"cm_title_delete=9:2"};
    return o;
  }()};
  bed::Filegate video{names};
  // vsftpd refuses DELE with 550, the reply it gives for a missing file too.
  bed::Vsftpd ftp{"127.0.0.1", "cmds_denied=DELE\n"};
  bed::Vaultgate vault{names, bed::Vaultgate::server_of(ftp), "vault1"};
  std::string bytes = bed::random_bytes(300000, 41);

  void SetUp() override {
    server_env = {"KORU_DELETION_PAUSE=1", "KORU_DELETION_RETRIES=2"};
    SystemTest::SetUp();
    if (HasFatalFailure()) return;
    ui->register_VFS(root, "filegate", "V1", 0);
    ui->register_AS(root, "vault1", "A1");
    // Uploaded into V1, then copied into A1.
    insert(root, "/m", bytes);
    ASSERT_TRUE(bed::eventually([&] {
      movie_data_var d = ui->get_movie_info(root, "/m");
      return d->present_VFS.length() == 1 && d->present_AS.length() == 1 &&
             !(d->present_VFS[0].file_stat & FILE_UPLOADING) &&
             !(d->present_AS[0].file_stat & FILE_UPLOADING);
    }, 60s)) << server.process().out();
    ASSERT_EQ(file_of(ftp.root() + "/m"), bytes);
  }
};

TEST_F(RefusedDeletions, ATitleTheContentManagerFindsBusyIsRemovedByARetry) {
  ASSERT_EQ(outcome([&] { ui->remove_file_from(root, "/m", "V1"); }), "ok");
  EXPECT_TRUE(bed::eventually([&] { return !cm.has_title("m"); }, 30s)) << server.process().out();
  const std::string out = server.process().out();
  EXPECT_EQ(count(out, "Can't remove m from V1: it stays owed, and is tried again in "), 2u) << out;
  // Done: nothing is left for the next start.
  restart();
  EXPECT_EQ(server.process().out().find("Removing "), std::string::npos)
      << server.process().out();
}

TEST_F(RefusedDeletions, AFileTheArchiveWillNotDeleteStaysOwedAcrossRestarts) {
  ASSERT_EQ(outcome([&] { ui->remove_file_from(root, "/m", "A1"); }), "ok");
  EXPECT_TRUE(server.process().wait_out("Can't remove m from A1: it stays owed until the next start",
                                        30s))
      << server.process().out();
  EXPECT_EQ(file_of(ftp.root() + "/m"), bytes);
  restart();
  EXPECT_NE(server.process().out().find(
                "Removing m from A1: its deletion was owed when the server stopped\n"),
            std::string::npos)
      << server.process().out();
  EXPECT_TRUE(server.process().wait_out("Can't remove m from A1: it stays owed", 30s))
      << server.process().out();
  EXPECT_EQ(file_of(ftp.root() + "/m"), bytes);
}

}  // namespace
