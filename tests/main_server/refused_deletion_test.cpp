// refused_deletion_test.cpp -- remote deletions that their servers do not
// take: a content manager that finds the title busy, an archive that will
// not delete the file (and answers as it answers for a file it does not
// have). Each stays owed with a line, is tried again while the server runs,
// and is left to the next start after the last retry. A failed copy's own
// session on its target keeps the title busy: it is ended first, and a
// content manager that refuses that, or answers it too late, has it tried
// again with the deletion, where its session list still shows it.
#include "cm_sessions.h"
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

// The content manager refuses every session close: the gateway's upload
// thread cannot close its session, the upload fails, and the session stays
// open on its title, which it keeps busy.
struct RefusedCloses : ms::SystemTest {
  bed::ContentManager cm{[] {
    bed::ContentManager::Options o;
    o.fail = {"cm_session_close=1"};
    return o;
  }()};
  bed::Filegate video{names};

  void SetUp() override {
    server_env = {"KORU_DELETION_PAUSE=1", "KORU_DELETION_RETRIES=2"};
    SystemTest::SetUp();
    if (HasFatalFailure()) return;
    ui->register_VFS(root, "filegate", "V1", 0);
  }
};

// How often the content manager said a title's deletion is done: deleted,
// or no such title.
std::size_t deletions_done(const bed::ContentManager& cm, const std::string& title) {
  const std::string log = cm.log(), head = "cm_title_delete name=\"" + title + "\" -> status=";
  return ms::count(log, head + "0") + ms::count(log, head + "4");
}

TEST_F(RefusedCloses, AFailedUploadsSessionIsEndedAndItsTitleRemovedWithinTheRun) {
  insert(root, "/m", bed::random_bytes(300000, 42));
  ASSERT_TRUE(server.process().wait_out("add_file_thread_fun lm_failed", 60s))
      << server.process().out();
  EXPECT_TRUE(bed::eventually([&] {
    const auto open = ms::open_sessions(cm.host());
    return open && open->empty();
  }, 30s)) << "the upload's session is left open\n" << cm.log();
  EXPECT_TRUE(bed::eventually([&] { return deletions_done(cm, "m") == 1; }, 30s)) << cm.log();
  // Done: nothing is left for the next start.
  restart();
  EXPECT_EQ(server.process().out().find("Removing "), std::string::npos)
      << server.process().out();
}

// How the content manager answers the first abort of a failed download's
// session, and what it answers to each abort of it.
struct AbortPeer {
  const char* name;
  std::vector<std::string> fail, delay;
  std::vector<int> answers;
};
void PrintTo(const AbortPeer& p, std::ostream* os) { *os << p.name; }

// A download from the archive into the video server that fails mid-way:
// the archive's first retrieval sends 64 KiB and stalls, and the copy gives
// up once its target has not grown for a few seconds.
struct FailedDownloads : ms::SystemTest, ::testing::WithParamInterface<AbortPeer> {
  bed::FtpArchive archive{[] {
    bed::FtpArchive::Options o;
    o.pause_retr_after = 65536;
    o.pause_retr_count = 1;
    return o;
  }()};
  bed::Vaultgate vault{names, bed::Vaultgate::server_of(archive), "vault1"};
  bed::ContentManager cm{[] {
    bed::ContentManager::Options o;
    o.fail = GetParam().fail;
    o.delay = GetParam().delay;
    return o;
  }()};
  bed::Filegate video{names};

  void SetUp() override {
    server_env = {"KORU_CALL_TIMEOUT=5", "KORU_COPY_STALL=4", "KORU_DELETION_PAUSE=1",
                  "KORU_DELETION_RETRIES=3"};
    SystemTest::SetUp();
    if (HasFatalFailure()) return;
    ui->register_VFS(root, "filegate", "V1", 0);
    ui->register_AS(root, "vault1", "A1");
    // Uploaded into V1, copied into A1, then removed from V1.
    insert(root, "/m", bed::random_bytes(300000, 43));
    ASSERT_TRUE(bed::eventually([&] {
      ASdata_var a = ui->get_AS_info(root, "A1");
      return a->files.length() == 1 && !(a->files[0].file_stat & FILE_UPLOADING);
    }, 60s)) << server.process().out();
    ASSERT_EQ(outcome([&] { ui->remove_file_from(root, "/m", "V1"); }), "ok");
    ASSERT_TRUE(bed::eventually([&] { return deletions_done(cm, "m") == 1; }, 30s)) << cm.log();
  }
  ~FailedDownloads() override { archive.release(); }
};

TEST_P(FailedDownloads, TheCopysSessionIsEndedBeforeItsTitleIsRemoved) {
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "A1", "V1"); }), "ok");
  ASSERT_TRUE(server.process().wait_out("add_file_from_as_thread_fun lm_failed", 90s))
      << server.process().out();
  const std::vector<std::string> made = ms::created_sessions(cm.log(), "m");
  ASSERT_EQ(made.size(), 2u) << cm.log();  // the upload's, the download's
  EXPECT_TRUE(bed::eventually([&] {
    return ms::abort_answers(cm.log(), made[1]) == GetParam().answers;
  }, 60s)) << cm.log() << server.process().out();
  EXPECT_TRUE(bed::eventually([&] { return deletions_done(cm, "m") == 2; }, 30s)) << cm.log();
  EXPECT_TRUE(bed::eventually([&] {
    const auto open = ms::open_sessions(cm.host());
    return open && open->empty();
  }, 30s)) << cm.log();
  EXPECT_EQ(ms::count(cm.log(), "cm_title_delete name=\"m\" -> status=9"), 0u) << cm.log();
}

INSTANTIATE_TEST_SUITE_P(
    Peers, FailedDownloads,
    ::testing::Values(
        // Refused: the session stays open until the deletion ends it.
        AbortPeer{"Refused", {"cm_session_abort=1:1"}, {}, {1, 0}},
        // Answered after the call time-out, and carried out: the content
        // manager lists the session no more, so no abort is sent again.
        AbortPeer{"Late", {}, {"cm_session_abort=12000:1"}, {0}}),
    [](const ::testing::TestParamInfo<AbortPeer>& p) { return std::string(p.param.name); });

}  // namespace
