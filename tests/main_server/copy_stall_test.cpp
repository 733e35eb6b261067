// copy_stall_test.cpp -- the growth bound on a copy's wait, end to end. A
// copy whose transfer the archive never ends: koru_server with vaultgate
// over the archive emulator, whose every STOR is answered 150 and then
// nothing more, and filegate over the content-manager stand-in; the wait
// ends once its target has stopped growing for the bound, with the usual
// cleanup of a failed copy. And an upload into a content manager that
// answers busy, or "no such title", to its title's status while the title
// is written: nothing is known of its growth, so the bound never ends it;
// and one that answers busy after the upload's close, which is asked again.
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

struct NeverEndingStores : ms::SystemTest {
  bed::FtpArchive archive{[] {
    bed::FtpArchive::Options o;
    o.never_end_stor = true;
    return o;
  }()};
  bed::Vaultgate vault{names, bed::Vaultgate::server_of(archive), "vault1"};
  bed::ContentManager cm;
  bed::Filegate video{names};
  std::vector<std::string> bounds{"KORU_COPY_STALL=3"};

  void SetUp() override {
    server_env = bounds;
    SystemTest::SetUp();
    if (HasFatalFailure()) return;
    ui->register_VFS(root, "filegate", "V1", 0);
  }

  // A copy from V1 into the archive, under the path: its STOR is never
  // answered.
  void copy_stored(const char* path) {
    insert(root, path, bed::random_bytes(1048576 + 3, 41));
    ASSERT_TRUE(bed::eventually([&] {
      movie_data_var d = ui->get_movie_info(root, path);
      return d->present_VFS.length() == 1 && !(d->present_VFS[0].file_stat & FILE_UPLOADING);
    }, 60s)) << server.process().out();
    // Registered only now, so that the insert made no archive copy of its own.
    ui->register_AS(root, "vault1", "A1");
    ASSERT_EQ(outcome([&] { ui->copy_file(root, path, "V1", "A1"); }), "ok");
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

// The bounds given with their units: the stall bound of a minute ends the
// copy, the overall limit of two hours is no bound that ends it first.
struct NeverEndingStoresInUnits : NeverEndingStores {
  NeverEndingStoresInUnits() { bounds = {"KORU_COPY_LIMIT=2h", "KORU_COPY_STALL=1m"}; }
};

TEST_F(NeverEndingStoresInUnits, TheStallBoundInMinutesEndsTheCopy) {
  copy_stored("/bay");
  EXPECT_TRUE(server.process().wait_out("store_file: the target has not grown for 60 s", 300s))
      << server.process().out();
  EXPECT_EQ(server.process().out().find("no end of the transfer within the limit"),
            std::string::npos);
  EXPECT_TRUE(bed::eventually([&] { return archive_records() == 0; }, 60s));
}

// The status a title answers while it is written: 9 (TITLE BUSY), or 4
// (BAD TITLE NAME: a content manager that makes a title known only once its
// session is closed).
struct BusyTitles : ms::SystemTest, ::testing::WithParamInterface<const char*> {
  bed::ContentManager cm{[] {
    bed::ContentManager::Options o;
    o.args = {"--status-while-written", GetParam()};
    return o;
  }()};
  bed::Filegate video{names};

  void SetUp() override {
    server_env = {"KORU_COPY_STALL=3"};
    SystemTest::SetUp();
    if (HasFatalFailure()) return;
    ui->register_VFS(root, "filegate", "V1", 0);
  }

  // "complete", "running" (its record uploading) or "gone".
  std::string upload_state(const std::string& path) {
    movie_data_var d = ui->get_movie_info(root, path.c_str());
    if (d->present_VFS.length() == 0) return "gone";
    return (d->present_VFS[0].file_stat & FILE_UPLOADING) ? "running" : "complete";
  }
};

// The sender holds its upload half-way while the wait's looks at the title
// hear "busy" or "no such title" for longer than the bound: of the title
// the upload made, they tell nothing of its growth, so the upload goes on,
// and completes once the sender sends the rest.
TEST_P(BusyTitles, AnUploadWhoseTitleAnswersBusyWhileWrittenCompletes) {
  const std::string bytes = bed::random_bytes(2 * 1048576 + 7, 43);
  const int port = bed::free_port();
  ASSERT_EQ(outcome([&] { ui->insert_movie(root, ms::attributes("/reef", bytes.size(), port)); }),
            "ok");
  const int fd = bed::connect_from("127.0.0.1", port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(bed::send_all(fd, bytes.substr(0, 1048576)));
  // Four such answers: the looks have told nothing for twice the bound.
  const std::string busy = std::string("cm_title_status name=\"reef\" -> status=") + GetParam();
  EXPECT_TRUE(bed::eventually(
      [&] { return count(cm.log(), busy) >= 4 || upload_state("/reef") != "running"; }, 60s));
  EXPECT_EQ(upload_state("/reef"), "running")
      << "a title that answers busy is not one that stopped growing\n" << server.process().out();
  EXPECT_TRUE(bed::send_all(fd, bytes.substr(1048576)));
  ::close(fd);
  EXPECT_TRUE(bed::eventually([&] { return upload_state("/reef") != "running"; }, 60s));
  EXPECT_EQ(upload_state("/reef"), "complete") << server.process().out();
  EXPECT_TRUE(cm.title("reef") == bytes);
  EXPECT_EQ(server.process().out().find("has not grown"), std::string::npos);
}

// A content manager that answers busy to a title's status for a few calls
// after the name question (its first call): the looks after the upload's
// close hear busy, which tells no size, and are asked again.
struct BusyAfterTheClose : ms::SystemTest {
  bed::ContentManager cm{[] {
    bed::ContentManager::Options o;
    o.fail = {"cm_title_status=9:3@2"};
    return o;
  }()};
  bed::Filegate video{names};

  void SetUp() override {
    server_env = {"KORU_COPY_STALL=30"};
    SystemTest::SetUp();
    if (HasFatalFailure()) return;
    ui->register_VFS(root, "filegate", "V1", 0);
  }
};

// The insert is the movie's only copy: a copy failed for an answer that
// told nothing would throw the whole title away.
TEST_F(BusyAfterTheClose, AnUploadWhoseTitleAnswersBusyAfterItsCloseCompletes) {
  const std::string bytes = bed::random_bytes(1048576 + 11, 45);
  insert(root, "/tide", bytes);
  auto state = [&] {
    movie_data_var d = ui->get_movie_info(root, "/tide");
    if (d->present_VFS.length() == 0) return std::string("gone");
    return std::string((d->present_VFS[0].file_stat & FILE_UPLOADING) ? "running" : "complete");
  };
  ASSERT_TRUE(bed::eventually([&] { return state() != "running"; }, 90s)) << server.process().out();
  EXPECT_EQ(state(), "complete") << server.process().out() << cm.log();
  EXPECT_GE(count(cm.log(), "cm_title_status name=\"tide\" -> status=9"), 1u) << cm.log();
  EXPECT_TRUE(cm.title("tide") == bytes) << "the title is kept";
  EXPECT_EQ(count(cm.log(), "cm_title_delete name=\"tide\""), 0u) << cm.log();
}

INSTANTIATE_TEST_SUITE_P(Statuses, BusyTitles, ::testing::Values("9", "4"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           return std::string(p.param) == "9" ? "Busy" : "NoSuchTitle";
                         });

}  // namespace
