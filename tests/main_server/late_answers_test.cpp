// late_answers_test.cpp -- calls that make something on a peer and are
// answered only after the call time-out: the content manager makes the
// title and session of a download, the session of a source's open, or the
// gateway its client object, a few seconds after the copy stopped waiting.
// What the late answer made is owed like what a failed copy made: the
// sessions on the copy's own target are ended and its title removed, the
// source's session is ended by the handle its late answer gave (and no
// other session on that title), and the client object is given back.
#include "cm_restarts.h"

#include "VFS_proxy.hh"

#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <thread>

namespace {

using ms::outcome;
using namespace std::chrono_literals;

struct LateAnswers : ms::CmRestarts {
  void SetUp() override {
    // Every retry of an owed removal waits behind the late call at the
    // gateway, which serves one call at a time.
    server_env = {"KORU_CALL_TIMEOUT=3", "KORU_DELETION_PAUSE=1", "KORU_DELETION_RETRIES=8"};
    CmRestarts::SetUp();
  }

  // Runs during while filegate (one call at a time) is busy with a status
  // call of the test's own, which the content manager answers late; false
  // when that call was not seen under way.
  bool while_filegate_busy(const std::function<void()>& during) {
    CORBA::Object_var object = video.entry();
    VFS_proxy_var entry = VFS_proxy::_narrow(object.in());
    VFS_proxy_client_var mine = entry->create_client();
    const std::string status_line = "VFS_proxy_client_i::cmStat()";
    const std::size_t asked = ms::count(video.process().out(), status_line);
    std::thread slow([&] {
      vfs_CMStatOut stat;
      mine->cmStat(stat);
    });
    const bool waiting = bed::eventually(
        [&] { return ms::count(video.process().out(), status_line) > asked; }, 10s);
    if (waiting) during();
    slow.join();
    entry->close_client(mine.in());
    return waiting;
  }
};

TEST_F(LateAnswers, ADownloadsCreateAnsweredLateLeavesNoSessionAndTheNextCopyWrites) {
  remove_from("/m", "V1");
  if (HasFatalFailure()) return;
  bed::ContentManager::Options o;
  o.delay = {"cm_session_create=7000:1"};
  restart_cm(o);
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "A1", "V1"); }), "ok");
  ASSERT_TRUE(server.process().wait_out("Exception during :cmCreate: ", 30s))
      << server.process().out();
  // The content manager made the title and its session after the copy
  // stopped waiting: the session ends and the title goes.
  EXPECT_TRUE(sessions_are({})) << "a session is left open\n" << cm->log() << server.process().out();
  ASSERT_TRUE(bed::eventually([&] { return stored_name("/m", "V1").empty(); }, 30s));
  // So the next copy of the movie writes it.
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "A1", "V1"); }), "ok");
  EXPECT_TRUE(bed::eventually([&] { return complete_on("/m", "V1"); }, 60s))
      << server.process().out() << cm->log();
  EXPECT_TRUE(cm->title(stored_name("/m", "V1")) == bytes);
  EXPECT_TRUE(sessions_are({})) << cm->log();
  EXPECT_TRUE(clients_given_back()) << video.process().out();
}

TEST_F(LateAnswers, ASourcesOpenAnsweredLateEndsItsOwnSessionAndNoOther) {
  remove_from("/m", "A1");
  if (HasFatalFailure()) return;
  bed::ContentManager::Options o;
  o.delay = {"cm_session_open=6000:2"};
  restart_cm(o);
  // Another reader of the title: its session is opened first (late too).
  CmHandle* reader = nullptr;
  ASSERT_EQ(cmClientCreate(cm->host().c_str(), &reader), 0);
  CMOpenIn in{};
  in.name = const_cast<char*>("m");
  in.flag = 25;
  in.type = CMFILETYPE_1;
  in.info = const_cast<char*>("");
  CMOpenOut theirs{};
  ASSERT_EQ(cmOpen(reader, &in, &theirs), 0);
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "V1", "A1"); }), "ok");
  ASSERT_TRUE(server.process().wait_out("Exception during :cmOpen: ", 30s))
      << server.process().out();
  // The copy's late session ends; the other reader's stays.
  EXPECT_TRUE(sessions_are({"m"})) << cm->log() << server.process().out();
  const std::vector<std::string> opened = ms::opened_sessions(cm->log(), "m");
  ASSERT_EQ(opened.size(), 2u) << cm->log();
  EXPECT_EQ(ms::close_answers(cm->log(), opened[1]), std::vector<int>{0}) << cm->log();
  EXPECT_EQ(ms::close_answers(cm->log(), opened[0]), std::vector<int>{}) << cm->log();
  EXPECT_EQ(ms::abort_answers(cm->log(), opened[0]), std::vector<int>{}) << cm->log();
  EXPECT_EQ(cmClose(reader, theirs.handle), 0) << "the other reader's session was ended";
  cmClientClose(reader);
  // Nothing keeps the title busy now.
  remove_from("/m", "V1");
  EXPECT_EQ(ms::count(cm->log(), "cm_title_delete name=\"m\" -> status=9"), 0u) << cm->log();
  EXPECT_TRUE(clients_given_back()) << video.process().out();
}

TEST_F(LateAnswers, AClientObjectMadeAfterTheCallTimeOutIsGivenBack) {
  bed::ContentManager::Options o;
  o.delay = {"cm_status=6000:1"};
  restart_cm(o);
  // The gateway serves one call at a time: while it waits for the content
  // manager's status, the removal's create_client waits behind it.
  const bool waiting = while_filegate_busy(
      [&] { ASSERT_EQ(outcome([&] { ui->remove_file_from(root, "/m", "V1"); }), "ok"); });
  ASSERT_TRUE(waiting) << video.process().out();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(server.process().wait_out("Can't remove m from V1: it stays owed", 30s))
      << server.process().out();
  EXPECT_TRUE(bed::eventually([&] { return !cm->has_title("m"); }, 30s)) << server.process().out();
  EXPECT_TRUE(clients_given_back()) << video.process().out();
}

// koru_server starts while filegate (one call at a time) is busy with a
// long content-manager call: its question whether the gateway exists times
// out (busy, not absent), so the scheduler's thread asks the content
// manager's address, whose create_client times out as well. The client
// object filegate makes for it afterwards is given back.
TEST_F(LateAnswers, AClientObjectTheAddressQuestionGotLateIsGivenBack) {
  bed::ContentManager::Options o;
  o.delay = {"cm_status=9000:1"};
  restart_cm(o);
  ASSERT_EQ(server.stop(), 0);
  const bool waiting = while_filegate_busy([&] { start(); });
  ASSERT_TRUE(waiting) << video.process().out();
  if (HasFatalFailure()) return;
  ASSERT_NE(server.process().out().find("Can't check if VFS_proxy server exist! "),
            std::string::npos)
      << server.process().out();
  // Its own question made it, and the address is known once it is answered.
  EXPECT_TRUE(bed::eventually(
      [&] { return ms::count(video.process().out(), "VFS_proxy_i::cmClientCreate") >= 2; }, 30s));
  EXPECT_TRUE(clients_given_back()) << server.process().out() << "\nfilegate:\n"
                                    << video.process().out();
}

// An upload's create answered late into a content manager that makes a
// title known only once its session is closed: while its title is written,
// its status answers "no such title", which tells nothing of a create that
// may have been carried out. The title is the copy's (the server said it
// held nothing there), owed, and its removal waits until the title is seen
// or the late bound has passed.
struct LateUploads : ms::CmRestarts {
  void SetUp() override {
    // The look after the start is answered soon after the late create,
    // well within the call time-out.
    server_env = {"KORU_CALL_TIMEOUT=5", "KORU_LATE_ANSWER=10", "KORU_DELETION_PAUSE=1",
                  "KORU_DELETION_RETRIES=8"};
    CmRestarts::SetUp();
  }
};

TEST_F(LateUploads, AnUploadsCreateAnsweredLateLeavesNothingOnceItsLateBoundHasPassed) {
  bed::ContentManager::Options o;
  o.delay = {"cm_session_create=8000:1"};
  o.args = {"--status-while-written", "4"};
  restart_cm(o);
  const std::string late = bed::random_bytes(300000, 46);
  const int port = bed::free_port();
  ASSERT_EQ(outcome([&] { ui->insert_movie(root, ms::attributes("/late", late.size(), port)); }),
            "ok");
  ASSERT_TRUE(server.process().wait_out("Exception during cmCreate_in:", 30s))
      << server.process().out();
  // The name question, then the look after the start without an answer.
  const std::string absent = "cm_title_status name=\"late\" -> status=4";
  ASSERT_TRUE(bed::eventually([&] { return ms::count(cm->log(), absent) >= 2; }, 30s))
      << cm->log();
  // The sender sends once the look was answered: the gateway's upload
  // goes on, and its close makes the title.
  const int fd = bed::connect_from("127.0.0.1", port, 30s);
  ASSERT_GE(fd, 0);
  bed::send_all(fd, late);
  ::close(fd);
  EXPECT_TRUE(sessions_are({})) << cm->log() << server.process().out();
  // Its removal is done: the title deleted, or not seen within the bound.
  EXPECT_TRUE(bed::eventually([&] {
    return ms::count(cm->log(), "cm_title_delete name=\"late\" -> status=0") > 0 ||
           server.process().out().find("late on V1 was not seen within 10 s") != std::string::npos;
  }, 120s)) << server.process().out() << cm->log();
  EXPECT_FALSE(cm->has_title("late")) << "the upload's title is left\n" << cm->log();
  EXPECT_TRUE(clients_given_back()) << video.process().out();
}

// The gateway dies while the content manager is making the download's
// title: the call ends without an answer (COMM_FAILURE, completed maybe),
// and the title and session made after it are the copy's all the same.
struct GatewayGone : ms::CmRestarts {
  void SetUp() override {
    // A call time-out longer than the test's wait, so that the gateway's
    // end, not the time-out, ends the call.
    server_env = {"KORU_CALL_TIMEOUT=30", "KORU_DELETION_PAUSE=1", "KORU_DELETION_RETRIES=8"};
    CmRestarts::SetUp();
  }
};

TEST_F(GatewayGone, ADownloadsCreateWhoseGatewayDiedBeforeItAnsweredLeavesNoSession) {
  remove_from("/m", "V1");
  if (HasFatalFailure()) return;
  bed::ContentManager::Options o;
  o.delay = {"cm_session_create=4000:1"};
  restart_cm(o);
  const std::string entered = "VFS_proxy_client_i::cmCreate out()";
  const std::size_t before = ms::count(video.process().out(), entered);
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "A1", "V1"); }), "ok");
  ASSERT_TRUE(bed::eventually(
      [&] { return ms::count(video.process().out(), entered) > before; }, 30s))
      << video.process().out();
  video.process().stop(SIGKILL);
  ASSERT_TRUE(server.process().wait_out("Exception during :cmCreate: ", 30s))
      << server.process().out();
  ASSERT_TRUE(bed::eventually([&] { return !ms::created_sessions(cm->log(), "m").empty(); }, 30s))
      << cm->log();
  // The gateway comes back under its name (as -e would rebind it).
  names.root()->unbind(bed::simple_name(video.name()));
  names.root()->unbind(bed::simple_name(video.kill_name()));
  video.restart();
  EXPECT_TRUE(sessions_are({})) << "a session is left open\n" << cm->log() << server.process().out();
  EXPECT_TRUE(bed::eventually([&] { return !cm->has_title("m"); }, 30s)) << cm->log();
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "A1", "V1"); }), "ok");
  EXPECT_TRUE(bed::eventually([&] { return complete_on("/m", "V1"); }, 60s))
      << server.process().out() << cm->log();
  EXPECT_TRUE(cm->title(stored_name("/m", "V1")) == bytes);
}

}  // namespace
