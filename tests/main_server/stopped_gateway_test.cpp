// stopped_gateway_test.cpp -- a gateway stopped (SIGSTOP) in the middle of a
// copy: the copy's latch wait counts it as gone once its probes have timed
// out for a while, ends the copy as failed and tidies up, other clients are
// answered meanwhile, and the gateway's release after SIGCONT changes
// nothing. A removal while the gateway is stopped stays owed, and a retry
// carries it out once the gateway answers again; so does the clean-up of a
// failed copy whose video gateway is stopped: the end of its session and
// the return of its client object come first, and the next start finishes
// what the run could not. A server registered again under its name during a
// copy is another server: the copy cleans up where it wrote.
#include "cm_sessions.h"
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "system_test.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace {

using ms::outcome;
using namespace std::chrono_literals;

std::string hold_file() { return bed::make_temp_dir("hold") + "/hold"; }

// The stand-in keeps a created session's bytes in the hidden part of its
// title directory until the close: some have arrived there.
bool receiving(const bed::ContentManager& cm) {
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(cm.title_dir(), ec)) {
    const std::string rest = e.path().string().substr(cm.title_dir().size());
    if (rest.rfind("/.", 0) == 0 && e.is_regular_file() && e.file_size() > 0) return true;
  }
  return false;
}

struct StoppedGateways : ms::SystemTest {
  explicit StoppedGateways(bed::ContentManager::Options cm_options = {})
      : cm(std::move(cm_options)) {}

  std::string hold = hold_file();
  bed::FtpArchive archive{[this] {
    bed::FtpArchive::Options o;
    o.hold_completion = hold;
    return o;
  }()};
  bed::Vaultgate vault{names, bed::Vaultgate::server_of(archive), "vault1"};
  bed::ContentManager cm;
  bed::Filegate video{names};

  void SetUp() override {
    // A short call time-out keeps the probes' bound short (yet long enough
    // for every call under a sanitizer); the broker's own trace shows when
    // a gateway call has returned.
    server_env = {"KORU_CALL_TIMEOUT=5", "ORBtraceInvocations=1", "ORBtraceInvocationReturns=1",
                  "KORU_DELETION_PAUSE=1", "KORU_DELETION_RETRIES=4"};
    SystemTest::SetUp();
    if (HasFatalFailure()) return;
    ui->register_VFS(root, "filegate", "V1", 0);
    ui->register_AS(root, "vault1", "A1");
  }

  // The movie inserted, copied onto the archive, and no longer on the video
  // server.
  void archived_only(const std::string& path, const std::string& bytes) {
    insert(root, path, bytes);
    ASSERT_TRUE(bed::eventually([&] {
      ASdata_var a = ui->get_AS_info(root, "A1");
      return a->files.length() == 1 && !(a->files[0].file_stat & 2);
    }, 60s)) << server.process().out();
    ASSERT_EQ(outcome([&] { ui->remove_file_from(root, path.c_str(), "V1"); }), "ok");
    ASSERT_EQ(video_records(), 0u);
  }

  std::size_t video_records() {
    VFSdata_var d = ui->get_VFS_info(root, "V1");
    return d->files.length();
  }

  // Once the copy has started its transfer (the gateway's call returned in
  // koru_server) and under_way has seen it move, stops the gateway; then the
  // copy must end as failed with its record gone while other clients are
  // answered.
  void stop_during(bed::Process& gateway, const std::string& operation,
                   const std::function<void()>& under_way = [] {}) {
    ASSERT_TRUE(bed::eventually([&] {
      return server.process().err().find("Return '" + operation + "' on remote") != std::string::npos;
    }, 30s)) << server.process().out();
    under_way();
    if (HasFatalFailure()) return;
    gateway.signal(SIGSTOP);
    ASSERT_TRUE(bed::eventually([&] {
      EXPECT_EQ(outcome([&] { system_manager::server_names_var all = ui->show_all_AS(root); }),
                "ok");
      return video_records() == 0;
    }, 90s)) << "the copy still waits for the stopped gateway";
    EXPECT_TRUE(server.process().wait_out(operation + ": the gateway has not answered"))
        << server.process().out();
    EXPECT_EQ(outcome([&] { movie_data_var d = ui->get_movie_info(root, "/sea"); }), "ok");
  }
};

TEST_F(StoppedGateways, TheArchiveGatewayDuringADownload) {
  archived_only("/sea", bed::random_bytes(1048576 + 11, 31));
  if (HasFatalFailure()) return;

  // The archive's transfer to the video server holds back its end.
  bed::write_file(hold, "");
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/sea", "A1", "V1"); }), "ok");
  ASSERT_EQ(video_records(), 1u);
  stop_during(vault.process(), "retrieve_file");
  // The title the copy wrote goes, on the video server that still answers.
  EXPECT_TRUE(bed::eventually([&] { return !cm.has_title("sea"); }, 30s));

  vault.process().signal(SIGCONT);
  ::unlink(hold.c_str());
  EXPECT_TRUE(vault.process().wait_out("OBJECT_NOT_EXIST", 30s)) << vault.process().out();
  EXPECT_EQ(video_records(), 0u);
  movie_data_var d = ui->get_movie_info(root, "/sea");
  EXPECT_EQ(d->present_VFS.length(), 0u);
  ASSERT_EQ(d->present_AS.length(), 1u);
  EXPECT_EQ(d->present_AS[0].file_stat & 2, 0);
}

TEST_F(StoppedGateways, TheVideoGatewayDuringAnUpload) {
  const std::string bytes = bed::random_bytes(1048576 + 13, 32);
  const int port = bed::free_port();
  ASSERT_EQ(outcome([&] { ui->insert_movie(root, ms::attributes("/sea", bytes.size(), port)); }),
            "ok");
  // The sender has sent half of the movie, and the gateway relays it.
  int fd = -1;
  stop_during(video.process(), "cmCreate_in", [&] {
    fd = bed::connect_from("127.0.0.1", port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(bed::send_all(fd, bytes.substr(0, bytes.size() / 2)));
    ASSERT_TRUE(bed::eventually([&] { return receiving(cm); }, 30s));
  });
  if (HasFatalFailure()) return;

  // The rest comes late: the gateway's upload ends and its release finds no
  // latch any more.
  video.process().signal(SIGCONT);
  EXPECT_TRUE(bed::send_all(fd, bytes.substr(bytes.size() / 2)));
  ::close(fd);
  EXPECT_TRUE(video.process().wait_out(
      "Exception during VFS_proxy_client::cmCreate_in()  thread release:CORBA::OBJECT_NOT_EXIST",
      30s))
      << video.process().out();
  EXPECT_EQ(video_records(), 0u);
  movie_data_var d = ui->get_movie_info(root, "/sea");
  EXPECT_EQ(d->present_VFS.length(), 0u);

  // The copy counted its gateway as gone, yet the upload went on with its
  // title: that name stays taken, and a new movie of the same name is
  // stored under another.
  ASSERT_EQ(outcome([&] { ui->create_dir(root, "d"); }), "ok");
  const std::string again = bed::random_bytes(bytes.size(), 33);
  insert(root, "/d/sea", again);
  std::string name;
  EXPECT_TRUE(bed::eventually([&] {
    movie_data_var n = ui->get_movie_info(root, "/d/sea");
    if (n->present_VFS.length() != 1 || (n->present_VFS[0].file_stat & FILE_UPLOADING)) return false;
    name = n->present_VFS[0].file_name.in();
    return true;
  }, 60s)) << server.process().out();
  EXPECT_NE(name, "sea");
  EXPECT_TRUE(cm.title(name) == again) << "the new movie's bytes under " << name;
}

// The deletion's call finds the gateway stopped and times out: the file
// stays owed, and a retry removes it once the gateway answers again.
TEST_F(StoppedGateways, TheArchiveGatewayDuringARemoval) {
  const std::string bytes = bed::random_bytes(300000, 34);
  archived_only("/sea", bytes);
  if (HasFatalFailure()) return;
  vault.process().signal(SIGSTOP);
  ASSERT_EQ(outcome([&] { ui->remove_file_from(root, "/sea", "A1"); }), "ok");
  EXPECT_EQ(ms::file_of(archive.root() + "/sea"), bytes);
  EXPECT_TRUE(server.process().wait_out("Can't remove sea from A1: it stays owed"))
      << server.process().out();
  vault.process().signal(SIGCONT);
  EXPECT_TRUE(bed::eventually([&] { return ms::file_of(archive.root() + "/sea") == "<none>"; },
                              60s))
      << server.process().out();
  // Done: the next start has nothing left to remove.
  restart();
  EXPECT_EQ(server.process().out().find("Removing "), std::string::npos)
      << server.process().out();
}

// A copy into A1 is under way (the archive holds back the end of its store)
// when root unregisters A1 and registers it again before another archive,
// which holds a file of that name of its own. The copy's record went with
// the server it was made on: the copy, ended, removes what it wrote on the
// archive it wrote through, and the other archive's file stays.
TEST_F(StoppedGateways, AServerRegisteredAgainDuringACopyIsAnotherServer) {
  const std::string bytes = bed::random_bytes(300000, 36);
  insert(root, "/sea", bytes);
  ASSERT_TRUE(bed::eventually([&] {
    ASdata_var a = ui->get_AS_info(root, "A1");
    return a->files.length() == 1 && !(a->files[0].file_stat & FILE_UPLOADING);
  }, 60s)) << server.process().out();
  ASSERT_EQ(outcome([&] { ui->remove_file_from(root, "/sea", "A1"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] { return ms::file_of(archive.root() + "/sea") == "<none>"; },
                              30s));
  bed::FtpArchive other;
  other.put("sea", "the other archive's own sea");
  bed::Vaultgate vault2(names, bed::Vaultgate::server_of(other), "vault2");

  bed::write_file(hold, "");
  const std::size_t from = server.process().err().size();
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/sea", "V1", "A1"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] {
    return server.process().err().find("Return 'store_file' on remote", from) != std::string::npos;
  }, 30s)) << server.process().out();
  ASSERT_EQ(outcome([&] { ui->unregister_AS(root, "A1"); }), "ok");
  ASSERT_EQ(outcome([&] { ui->register_AS(root, "vault2", "A1"); }), "ok");
  ::unlink(hold.c_str());

  EXPECT_TRUE(bed::eventually([&] { return ms::file_of(archive.root() + "/sea") == "<none>"; },
                              60s))
      << server.process().out();
  EXPECT_EQ(ms::file_of(other.root() + "/sea"), "the other archive's own sea")
      << server.process().out();
  ASdata_var a1 = ui->get_AS_info(root, "A1");
  EXPECT_EQ(a1->files.length(), 0u);
  EXPECT_EQ(a1->reference.in(), std::string("vault2"));
}

// The content manager refuses the first abort of a session (the abort of
// a failed copy's clean-up, once its stopped gateway runs again). A
// download's title has no session but the one the copy made, so only the
// handle the copy kept ends it, where the session list still shows it on
// the title (a list that cannot be had keeps it owed).
struct StoppedCleanUps : StoppedGateways {
  StoppedCleanUps() : StoppedGateways([] {
    bed::ContentManager::Options o;
    o.fail = {"cm_session_abort=1:1"};
    return o;
  }()) {}

  // A download of /sea from A1 into V1 that the archive fails once it has
  // sent the bytes and the video gateway has been stopped, so that the
  // copy's clean-up (its abort of the session, its close_client, the
  // deletion of the title) finds it silent. Returns the handle of the
  // download's session.
  std::string failed_while_stopped() {
    archived_only("/sea", bed::random_bytes(300000, 35));
    if (HasFatalFailure()) return "";
    bed::write_file(hold, "");
    EXPECT_EQ(outcome([&] { ui->copy_file(root, "/sea", "A1", "V1"); }), "ok");
    std::vector<std::string> made;  // the upload's session, the download's
    EXPECT_TRUE(bed::eventually([&] {
      return (made = ms::created_sessions(cm.log(), "sea")).size() == 2;
    }, 30s)) << cm.log();
    if (made.size() != 2) return "";
    EXPECT_TRUE(cm.wait_log("data receive handle=" + made[1], 30s)) << cm.log();
    video.process().signal(SIGSTOP);
    archive.break_transfer();
    EXPECT_TRUE(server.process().wait_out("Can't remove sea from V1: it stays owed", 120s))
        << server.process().out();
    return made[1];
  }
  // Once the gateway runs again and the archive ends its transfer.
  void resume() {
    video.process().signal(SIGCONT);
    ::unlink(hold.c_str());
  }
  // The session ended at last (its first abort, the late one, refused),
  // and the title deleted after it.
  void expect_finished(const std::string& handle) {
    EXPECT_TRUE(bed::eventually([&] {
      return ms::abort_answers(cm.log(), handle) == std::vector<int>{1, 0};
    }, 60s)) << cm.log() << server.process().out();
    const std::string del = "cm_title_delete name=\"sea\" -> status=";
    EXPECT_TRUE(bed::eventually([&] {
      const std::string log = cm.log();
      return ms::count(log, del + "4") + ms::count(log, del + "0") == 2;  // the upload's, this
    }, 30s)) << cm.log();
    EXPECT_EQ(ms::count(cm.log(), del + "9"), 0u) << cm.log();
  }
};

TEST_F(StoppedCleanUps, ARetryEndsTheCopysSessionThenRemovesItsTitle) {
  const std::string handle = failed_while_stopped();
  if (HasFatalFailure() || handle.empty()) return;
  resume();
  expect_finished(handle);
}

TEST_F(StoppedCleanUps, TheNextStartFinishesWhatTheRunLeftOwed) {
  const std::string handle = failed_while_stopped();
  if (HasFatalFailure() || handle.empty()) return;
  ASSERT_EQ(server.stop(), 0);
  // What the run owes names the session and the client object.
  const std::string journal = ms::file_of(server.path("filegate_save.conf.journal"));
  // The session's line: its handle, and the data port it was given.
  EXPECT_NE(journal.find("\tend-session\tVFS\tV1\tsea\tfilegate\t" + handle + "\t"),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("\tgive-back\tVFS\tV1\tsea\tfilegate\tIOR:"), std::string::npos)
      << journal;
  // What the gateway was asked while stopped it may carry out once it runs
  // again (the abort refused), or not at all, as its caller has gone.
  resume();
  start();
  if (HasFatalFailure()) return;
  expect_finished(handle);
  // Done: a later start has nothing left to remove.
  restart();
  EXPECT_EQ(server.process().out().find("Removing "), std::string::npos)
      << server.process().out();
}

}  // namespace
