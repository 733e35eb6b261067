// journal_disk_test.cpp -- a home whose journal cannot be written: koru_server
// on a small tmpfs that the test fills, with an archive (the emulator, behind
// vaultgate) and a video server (the content-manager stand-in, behind
// filegate). A copy whose target is not named in the journal on disk must
// write nothing there: a kill -9 would leave whatever it wrote listed by
// nothing, and no start would know to remove it.
#include "cm_restarts.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

namespace {

using ms::count;
using ms::outcome;
using namespace std::chrono_literals;

// The file system of dir filled to its last block.
void fill_up(const std::string& dir) {
  std::ofstream filler(dir + "/filler", std::ios::binary);
  const std::string block(4096, 'x');
  while (filler.write(block.data(), block.size())) {
  }
}

struct FullJournal : ms::CmRestarts {
  bool mounted = false;

  void SetUp() override {
    if (::mount("tmpfs", server.home().c_str(), "tmpfs", 0, "size=256k") != 0)
      GTEST_SKIP() << "no tmpfs can be mounted here";
    mounted = true;
    CmRestarts::SetUp();
  }
  void TearDown() override {
    CmRestarts::TearDown();
    if (mounted) ::umount2(server.home().c_str(), MNT_DETACH);
  }
};

// The copy out of the archive is held in its transfer (the archive holds
// back its end) when the server is killed, had it begun one.
TEST_F(FullJournal, ACopyWhoseTargetIsNotInTheJournalWritesNothing) {
  remove_from("/m", "V1");
  if (HasFatalFailure()) return;
  // A start leaves the journal empty: its next line needs a block of its
  // own, which the full disk does not give.
  restart();
  if (HasFatalFailure()) return;
  fill_up(server.home());
  bed::write_file(hold, "");
  const std::size_t created = count(cm->log(), "cm_session_create name=\"m\"");
  const std::string failed =
      "Can't write the journal: the copy of m to V1 failed, having written nothing\n";
  // The copy's record cannot be saved either: the call may be answered
  // with that, while the copy goes on.
  const std::string answer = outcome([&] { ui->copy_file(root, "/m", "A1", "V1"); });
  EXPECT_TRUE(answer == "ok" || answer.find("The change is not saved (") != std::string::npos)
      << answer;
  ASSERT_TRUE(bed::eventually([&] {
    return server.process().out().find(failed) != std::string::npos ||
           count(cm->log(), "cm_session_create name=\"m\"") > created;
  }, 60s)) << server.process().out();
  server.kill();
  const std::string first_run = server.process().out();
  ::unlink((server.home() + "/filler").c_str());
  ::unlink(hold.c_str());
  start();
  if (HasFatalFailure()) return;
  EXPECT_NE(first_run.find(failed), std::string::npos) << first_run;
  EXPECT_EQ(count(cm->log(), "cm_session_create name=\"m\""), created)
      << "the copy wrote its target\n" << cm->log();
  // No half title: no session creates one, and none is stored.
  EXPECT_TRUE(sessions_are({})) << "a half title is left\n" << cm->log() << server.process().out();
  EXPECT_FALSE(cm->has_title("m"));
  // The disk has room again: the movie is copied whole.
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "A1", "V1"); }), "ok");
  EXPECT_TRUE(bed::eventually([&] { return complete_on("/m", "V1"); }, 60s))
      << server.process().out() << cm->log();
  EXPECT_TRUE(cm->title(stored_name("/m", "V1")) == bytes);
}

}  // namespace
