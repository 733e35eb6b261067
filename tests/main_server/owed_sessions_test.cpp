// owed_sessions_test.cpp -- what a copy opens on a video server is owed
// until it is closed, and an owed session is ended only where the content
// manager still lists it on the copy's own title. A source's session whose
// close the content manager refused is closed by a retry, and one a killed
// server left open is closed by the next start; neither removes the
// source. A content manager started again numbers its sessions anew and
// gives an old handle to a later session (a copy's upload, a player on the
// copy's own title): an owed end of that handle leaves the later session
// alone, as the content manager's status of the handle no longer shows
// what the copy was given. A removal never ends sessions it did not open:
// a title a player reads stays owed, across a start too, until the player
// is done.
#include "cm_restarts.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using ms::outcome;
using namespace std::chrono_literals;

struct OwedSessions : ms::CmRestarts {
  void SetUp() override {
    server_env = {"KORU_CALL_TIMEOUT=5", "KORU_DELETION_PAUSE=5", "KORU_DELETION_RETRIES=4"};
    CmRestarts::SetUp();
  }
};

TEST_F(OwedSessions, ASourcesRefusedCloseIsEndedWithinTheRun) {
  remove_from("/m", "A1");
  if (HasFatalFailure()) return;
  bed::ContentManager::Options o;
  o.fail = {"cm_session_close=1:1"};
  restart_cm(o);
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "V1", "A1"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] { return complete_on("/m", "A1"); }, 60s))
      << server.process().out();
  EXPECT_TRUE(ms::file_of(archive.root() + "/m") == bytes);
  // Its source's session is closed by a retry, and the source stays.
  EXPECT_TRUE(sessions_are({})) << cm->log() << server.process().out();
  EXPECT_TRUE(cm->title("m") == bytes);
  EXPECT_TRUE(complete_on("/m", "V1"));
  // So the title is not busy when it is removed.
  remove_from("/m", "V1");
  EXPECT_EQ(ms::count(cm->log(), "cm_title_delete name=\"m\" -> status=9"), 0u) << cm->log();
  EXPECT_TRUE(clients_given_back());
}

TEST_F(OwedSessions, AKilledCopysSourceSessionIsEndedByTheNextStart) {
  remove_from("/m", "A1");
  if (HasFatalFailure()) return;
  // The archive holds back the end of its store: the copy waits for it
  // with its source's session open.
  bed::write_file(hold, "");
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "V1", "A1"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] { return bed::command_index(archive.commands(), "STOR m") >= 0; },
                              30s))
      << server.process().out();
  server.kill();
  ::unlink(hold.c_str());
  ASSERT_TRUE(bed::eventually([&] {
    const std::string out = vault.process().out();
    return ms::count(out, "() thread start") == ms::count(out, "() thread end");
  }, 30s));
  start();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(sessions_are({})) << cm->log() << server.process().out();
  EXPECT_TRUE(bed::eventually([&] { return ms::file_of(archive.root() + "/m") == "<none>"; }, 30s))
      << "the killed copy's target stays\n" << server.process().out();
  EXPECT_TRUE(cm->title("m") == bytes) << "the source is removed";
  remove_from("/m", "V1");
  EXPECT_EQ(ms::count(cm->log(), "cm_title_delete name=\"m\" -> status=9"), 0u) << cm->log();
  EXPECT_TRUE(clients_given_back()) << server.process().out() << "\n--- filegate:\n"
                                    << video.process().out();
}

TEST_F(OwedSessions, AnOwedEndSparesTheHandleALaterSessionWasGiven) {
  remove_from("/m", "V1");
  if (HasFatalFailure()) return;
  // A download whose archive no longer holds the file (the transfer is
  // refused), and whose session's abort the content manager refuses: the
  // end of its session is owed with the removal of its title, tried again
  // every few seconds.
  ASSERT_EQ(::unlink((archive.root() + "/m").c_str()), 0);
  bed::ContentManager::Options o;
  o.fail = {"cm_session_abort=1"};
  restart_cm(o);
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "A1", "V1"); }), "ok");
  ASSERT_TRUE(server.process().wait_out("Can't remove m from V1: it stays owed", 60s))
      << server.process().out() << cm->log();
  const std::vector<std::string> owed = ms::created_sessions(cm->log(), "m");
  ASSERT_EQ(owed.size(), 1u) << cm->log();
  // Started again, the content manager gives that handle to the next
  // session it makes: an upload's, which the gateway holds.
  restart_cm({});
  const std::string upload = bed::random_bytes(300000, 45);
  const int port = bed::free_port();
  ASSERT_EQ(outcome([&] { ui->insert_movie(root, ms::attributes("/n", upload.size(), port)); }), "ok");
  const int fd = bed::connect_from("127.0.0.1", port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(bed::send_all(fd, upload.substr(0, 100000)));
  ASSERT_TRUE(cm->wait_log("cm_session_create name=\"n\"", 30s)) << cm->log();
  EXPECT_EQ(ms::created_sessions(cm->log(), "n"), owed) << "the stand-in gave a new handle";
  // The owed end is tried again while the upload runs; the title it was
  // owed on goes.
  EXPECT_TRUE(cm->wait_log("cm_title_delete name=\"m\"", 60s)) << server.process().out();
  EXPECT_TRUE(bed::send_all(fd, upload.substr(100000)));
  ::close(fd);
  EXPECT_TRUE(bed::eventually([&] { return complete_on("/n", "V1"); }, 60s))
      << "the later upload was cut\n" << server.process().out() << cm->log();
  EXPECT_EQ(ms::abort_answers(cm->log(), owed[0]), std::vector<int>{}) << cm->log();
  EXPECT_TRUE(cm->title("n") == upload);
  EXPECT_TRUE(sessions_are({})) << cm->log();
}

// A copy out of the video server has sent its whole title and waits for
// the archive's reply; meanwhile the content manager starts again and a
// player opening the same title is given the copy's handle. The copy's own
// close fails on its dead connection and is owed: the owed close finds the
// handle on the copy's title, read as the copy read it, but on another
// data port, and leaves the player's session open.
TEST_F(OwedSessions, APlayerGivenTheCopysHandleAfterARestartKeepsItsSession) {
  remove_from("/m", "A1");
  if (HasFatalFailure()) return;
  restart_cm({});  // so that the copy's session is this run's first
  bed::write_file(hold, "");
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "V1", "A1"); }), "ok");
  std::vector<std::string> copys;
  ASSERT_TRUE(bed::eventually([&] {
    copys = ms::opened_sessions(cm->log(), "m");
    return copys.size() == 1 &&
           cm->log().find("data send handle=" + copys[0]) != std::string::npos;
  }, 30s)) << cm->log() << server.process().out();
  const std::string h = copys[0];
  restart_cm({});
  ms::Reader player(cm->host());
  ASSERT_EQ(player.open("m"), 0);
  ASSERT_EQ(player.handle(), h) << "the stand-in gave a new handle";
  ::unlink(hold.c_str());
  EXPECT_TRUE(bed::eventually([&] { return complete_on("/m", "A1"); }, 60s))
      << server.process().out();
  // The owed close has been tried: ended, or left with its line.
  EXPECT_TRUE(bed::eventually([&] {
    return !ms::close_answers(cm->log(), h).empty() ||
           server.process().out().find("Not ending the session " + h) != std::string::npos;
  }, 60s)) << server.process().out() << cm->log();
  EXPECT_EQ(ms::close_answers(cm->log(), h), std::vector<int>{}) << "the player's session was closed\n"
                                                                 << server.process().out();
  const auto open = ms::open_handles(cm->host());
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(*open, std::vector<std::string>{h});
  EXPECT_EQ(player.close(), 0);
  EXPECT_TRUE(cm->title("m") == bytes);
}

// Removals whose title a player reads: tried again every few seconds.
struct BusyTitles : ms::CmRestarts {
  void SetUp() override {
    server_env = {"KORU_CALL_TIMEOUT=5", "KORU_DELETION_PAUSE=1", "KORU_DELETION_RETRIES=8"};
    CmRestarts::SetUp();
  }
};

TEST_F(BusyTitles, AStartLeavesAPlayersSessionAndRemovesTheTitleOnceItClosed) {
  ms::Reader player(cm->host());
  ASSERT_EQ(player.open("m"), 0);
  ASSERT_EQ(outcome([&] { ui->remove_file_from(root, "/m", "V1"); }), "ok");
  ASSERT_TRUE(server.process().wait_out("Can't remove m from V1: it stays owed", 30s))
      << server.process().out() << cm->log();
  ASSERT_EQ(server.stop(), 0);
  const std::string busy = "cm_title_delete name=\"m\" -> status=9";
  const std::size_t before = ms::count(cm->log(), busy);
  start();
  if (HasFatalFailure()) return;
  // The start's removal is tried, and finds the title busy.
  EXPECT_TRUE(bed::eventually([&] {
    const std::string log = cm->log();
    return ms::count(log, busy) > before || !ms::abort_answers(log, player.handle()).empty();
  }, 60s)) << cm->log() << server.process().out();
  EXPECT_EQ(ms::abort_answers(cm->log(), player.handle()), std::vector<int>{})
      << "the start ended the player's session\n" << server.process().out();
  EXPECT_TRUE(cm->has_title("m"));
  const auto open = ms::open_handles(cm->host());
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(*open, std::vector<std::string>{player.handle()});
  // Each try says why the title stays.
  EXPECT_NE(server.process().out().find("m stays on V1: it is busy with sessions"), std::string::npos)
      << server.process().out();
  // Once the player is done, a retry removes the title.
  EXPECT_EQ(player.close(), 0);
  EXPECT_TRUE(bed::eventually([&] { return !cm->has_title("m"); }, 60s))
      << server.process().out() << cm->log();
}

}  // namespace
