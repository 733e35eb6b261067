// held_names_test.cpp -- a copy writes only under a name its target's
// server says it does not hold, end to end: koru_server with vaultgate over
// the archive emulator and filegate over the content-manager stand-in,
// whose servers hold files of their own (put there before they were
// registered, or by someone else) that no record lists.
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "system_test.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

using ms::count;
using ms::file_of;
using ms::outcome;
using namespace std::chrono_literals;

struct HeldNames : ms::SystemTest {
  std::unique_ptr<bed::ContentManager> cm;
  std::unique_ptr<bed::Filegate> video;

  // The video server V1 over a content manager with these rules.
  void video_server(std::vector<std::string> fail = {}, std::vector<std::string> delay = {}) {
    bed::ContentManager::Options o;
    o.fail = std::move(fail);
    o.delay = std::move(delay);
    cm = std::make_unique<bed::ContentManager>(o);
    video = std::make_unique<bed::Filegate>(names);
    ASSERT_EQ(outcome([&] { ui->register_VFS(root, "filegate", "V1", 0); }), "ok");
  }
  void TearDown() override {
    SystemTest::TearDown();
    video.reset();
    cm.reset();
  }

  // The names of the copies on a server, with "*" after one still being
  // written.
  std::vector<std::string> listed(const std::string& on, bool archive) {
    std::vector<std::string> out;
    auto add = [&](const auto& files) {
      for (CORBA::ULong i = 0; i < files.length(); ++i)
        out.push_back(std::string(files[i].file_name.in()) +
                      ((files[i].file_stat & FILE_UPLOADING) ? "*" : ""));
    };
    if (archive) {
      ASdata_var d = ui->get_AS_info(root, on.c_str());
      add(d->files);
    } else {
      VFSdata_var d = ui->get_VFS_info(root, on.c_str());
      add(d->files);
    }
    return out;
  }

  // An upload of /m into V1, which holds a title m of its own.
  void upload_over_held_title(std::vector<std::string> delay) {
    video_server({}, std::move(delay));
    if (HasFatalFailure()) return;
    cm->at("127.0.0.1").put_title("m", "the server's own");
    const std::string bytes = bed::random_bytes(300000, 5);
    insert(root, "/m", bytes);
    EXPECT_TRUE(bed::eventually(
        [&] { return listed("V1", false) == std::vector<std::string>{"m_0"}; }, 60s))
        << server.process().out();
    EXPECT_EQ(cm->at("127.0.0.1").title("m"), "the server's own");
    EXPECT_TRUE(cm->at("127.0.0.1").title("m_0") == bytes);
    EXPECT_EQ(count(cm->log(), "cm_title_delete"), 0u) << cm->log();
  }
};

// The archive held a file m of its own before it was registered: the
// insert's archive copy passes it over and stores the movie as m_0, and a
// removal of the movie removes only that.
TEST_F(HeldNames, AnArchivesOwnFileIsPassedOverAndKept) {
  bed::FtpArchive archive;
  archive.put("m", "the archive's own");
  bed::Vaultgate vault(names, bed::Vaultgate::server_of(archive), "vault1");
  video_server();
  ASSERT_EQ(outcome([&] { ui->register_AS(root, "vault1", "A1"); }), "ok");
  const std::string bytes = bed::random_bytes(300000, 3);
  insert(root, "/m", bytes);
  ASSERT_TRUE(bed::eventually([&] { return listed("A1", true) == std::vector<std::string>{"m_0"}; },
                              60s))
      << server.process().out();
  EXPECT_EQ(file_of(archive.root() + "/m"), "the archive's own");
  EXPECT_TRUE(file_of(archive.root() + "/m_0") == bytes);
  EXPECT_NE(server.process().out().find("A1 holds m of its own: the copy writes m_0\n"),
            std::string::npos);
  ASSERT_EQ(outcome([&] { ui->remove_movie(root, "/m"); }), "ok");
  EXPECT_TRUE(bed::eventually([&] { return file_of(archive.root() + "/m_0") == "<none>"; }));
  EXPECT_EQ(file_of(archive.root() + "/m"), "the archive's own");
}

// The insert's archive copy is killed while it still opens its source on
// the video server (its cmOpen answered late): what the journal holds for
// the next start is the name the archive said was free, never the
// archive's own m.
TEST_F(HeldNames, AKillWhileTheCopyOpensItsSourceLeavesTheArchivesOwnFile) {
  bed::FtpArchive archive;
  archive.put("m", "the archive's own");
  bed::Vaultgate vault(names, bed::Vaultgate::server_of(archive), "vault1");
  video_server({}, {"cm_session_open=60000:1"});
  ASSERT_EQ(outcome([&] { ui->register_AS(root, "vault1", "A1"); }), "ok");
  insert(root, "/m", bed::random_bytes(300000, 4));
  // The archive copy's target is in the journal before its source's open.
  const std::string journal = server.path("filegate_save.conf.journal");
  // The journal's write lines on A1 that no end line follows.
  auto writes_on_a1 = [&] {
    std::istringstream lines(file_of(journal));
    std::set<std::string> open;
    for (std::string line; std::getline(lines, line);) {
      const std::string id = line.substr(1, line.find('\t') - 1);
      if (line.rfind('-', 0) == 0) open.erase(id);
      else if (line.find("\twrite\tAS\tA1\t") != std::string::npos) open.insert(id);
    }
    return open.size();
  };
  ASSERT_TRUE(bed::eventually([&] { return writes_on_a1() > 0; }, 60s))
      << server.process().out();
  ASSERT_EQ(count(cm->log(), "cm_session_open"), 0u) << "the copy still opens its source";
  server.kill();
  start();
  ASSERT_FALSE(HasFatalFailure());
  // The start removes what the killed copy may have written, and ends the
  // line.
  EXPECT_TRUE(bed::eventually([&] { return writes_on_a1() == 0; }, 60s))
      << file_of(journal) << server.process().out();
  EXPECT_EQ(file_of(archive.root() + "/m"), "the archive's own") << server.process().out();
}

// The video server held a title m: its create is refused "13 TITLE ALREADY
// EXISTS", at once or only after the call time-out. Either way the upload
// goes to m_0 and completes, and the server's own m stays as it was.
TEST_F(HeldNames, AnUploadPassesOverATitleTheVideoServerHolds) {
  upload_over_held_title({});
}

// Its first create answered after the call time-out (1 s).
TEST_F(HeldNames, AnUploadPassesOverATitleTheVideoServerHoldsWhenItsCreateIsLate) {
  server_env = {"KORU_CALL_TIMEOUT=1", "KORU_COPY_STALL=4"};
  restart();
  upload_over_held_title({"cm_session_create=2500:1"});
}

// A title the server answers nothing clear about (busy) may be anyone's:
// the copy does not take the name for free, writes nothing and fails.
TEST_F(HeldNames, AnAnswerThatTellsNothingEndsTheCopyBeforeItWrites) {
  video_server({"cm_title_status=9:1"});
  const int port = bed::free_port();
  ASSERT_EQ(outcome([&] { ui->insert_movie(root, ms::attributes("/m", 1000, port)); }), "ok");
  ASSERT_TRUE(bed::eventually([&] { return listed("V1", false).empty(); }, 60s));
  EXPECT_TRUE(server.process().wait_out(
      "Can't tell whether V1 holds m: the copy failed, having written nothing\n"))
      << server.process().out();
  EXPECT_EQ(count(cm->log(), "cm_session_create"), 0u);
  EXPECT_EQ(count(cm->log(), "cm_title_delete"), 0u);
}

// A copy refused at its start wrote nothing: its journal line ends on disk
// with it, so a kill -9 afterwards leaves the next start nothing to remove
// under its name, where the server now holds a title of its own.
TEST_F(HeldNames, ACopyRefusedAtItsStartLeavesNothingToRemoveAfterAKill) {
  video_server({"cm_session_create=13:1"});
  const int port = bed::free_port();
  ASSERT_EQ(outcome([&] { ui->insert_movie(root, ms::attributes("/m", 1000, port)); }), "ok");
  ASSERT_TRUE(cm->wait_log("cm_session_create name=\"m\""));
  ASSERT_TRUE(bed::eventually([&] { return listed("V1", false).empty(); }, 60s));
  cm->at("127.0.0.1").put_title("m", "the server's own");
  server.kill();
  start();
  ASSERT_FALSE(HasFatalFailure());
  // The start has carried out what the journal left once its name is bound;
  // a save after it shows its end.
  ASSERT_EQ(outcome([&] { ui->create_dir(root, "after"); }), "ok");
  EXPECT_EQ(server.process().out().find("Removing m from V1"), std::string::npos)
      << server.process().out();
  EXPECT_EQ(count(cm->log(), "cm_title_delete"), 0u) << cm->log();
  EXPECT_EQ(cm->at("127.0.0.1").title("m"), "the server's own");
}

}  // namespace
