// The failure matrix of an upload thread, with stand-in steps: every path
// ends in exactly one release, with the status the outcome calls for.
#include "relay.h"
#include "upload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum class Outcome { ok, user_error, system_error };

// Records the name of every step called in calls and every status passed to release in released,
// so a case can compare the whole path against its expected list.
struct FakeSteps : UploadSteps {
  Outcome open = Outcome::ok, abort = Outcome::ok, close = Outcome::ok, release_with = Outcome::ok;
  // relay_fails makes relay throw copy_exception 104 with its library text; latch false makes
  // has_latch answer that there is nothing to release.
  bool relay_fails = false, latch = true;
  std::vector<std::string> calls;
  std::vector<lock_manager_status> released;

  // Each step's fake turns its Outcome into behaviour here: ok returns, user_error throws a
  // VFS_proxy exception with the NO SUCH SESSION status, and system_error throws CORBA::TRANSIENT.
  static void act(Outcome o) {
    if (o == Outcome::user_error)
      throw VFS_proxy::VFS_proxy_exception(vfs_CMSTATUS_NO_SUCH_SESSION, "NO SUCH SESSION");
    if (o == Outcome::system_error) throw CORBA::TRANSIENT();
  }
  void open_client() override {
    calls.push_back("open");
    act(open);
  }
  void relay() override {
    calls.push_back("relay");
    if (relay_fails) throw copy_exception(104, relay_error_text(104));
  }
  void abort_session() override {
    calls.push_back("abort");
    act(abort);
  }
  void close_session() override {
    calls.push_back("close");
    act(close);
  }
  bool has_latch() override { return latch; }
  void release(lock_manager_status s) override {
    calls.push_back("release");
    released.push_back(s);
    act(release_with);
  }
  std::string handle() override { return "h"; }
};

// Whether close fails in either way, or the relay fails (which adds an abort before close), the
// expected release status is lm_failed; only the clean path gives lm_success.
TEST(UploadSteps, RelayAndCloseOutcomesGiveOneReleaseWithTheRightStatus) {
  struct Case {
    bool relay_fails;
    Outcome close;
    lock_manager_status status;
    std::vector<std::string> calls;
  } cases[] = {
      {false, Outcome::ok, lm_success, {"open", "relay", "close", "release"}},
      // A session that did not close holds no finished title.
      {false, Outcome::user_error, lm_failed, {"open", "relay", "close", "release"}},
      {false, Outcome::system_error, lm_failed, {"open", "relay", "close", "release"}},
      {true, Outcome::ok, lm_failed, {"open", "relay", "abort", "close", "release"}},
      {true, Outcome::user_error, lm_failed, {"open", "relay", "abort", "close", "release"}},
  };
  for (const Case& c : cases) {
    FakeSteps steps;
    steps.relay_fails = c.relay_fails;
    steps.close = c.close;
    EXPECT_EQ(run_upload(steps), c.status);
    EXPECT_EQ(steps.calls, c.calls);
    // Exactly one release per run, and it carries the same status that run_upload returns.
    EXPECT_EQ(steps.released, std::vector<lock_manager_status>{c.status});
  }
}

// Neither a throwing abort nor a throwing release may stop the sequence: close still follows
// abort, and the thread still returns lm_failed.
TEST(UploadSteps, FailuresOfAbortAndReleaseAreWrittenAndTheThreadGoesOn) {
  for (Outcome abort : {Outcome::user_error, Outcome::system_error}) {
    FakeSteps steps;
    steps.relay_fails = true;
    steps.abort = abort;
    steps.release_with = Outcome::system_error;
    EXPECT_EQ(run_upload(steps), lm_failed);
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"open", "relay", "abort", "close", "release"}));
    EXPECT_EQ(steps.released.size(), 1u);
  }
}

TEST(UploadSteps, WithoutAConnectionOfItsOwnTheUploadFailsAndStillReleases) {
  for (Outcome open : {Outcome::user_error, Outcome::system_error}) {
    FakeSteps steps;
    steps.open = open;
    // The captured stdout is checked below for the trace written when the client could not be
    // opened.
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_upload(steps), lm_failed);
    const std::string out = testing::internal::GetCapturedStdout();
    // Without an opened client, relay and close are skipped, but the latch is still released.
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"open", "release"}));
    EXPECT_EQ(steps.released, std::vector<lock_manager_status>{lm_failed});
    // The open session is said to be left, not closed.
    EXPECT_NE(out.find("\nVFS_proxy_client::cmCreate_in() thread: session h left to the "
                       "content manager\nVFS_proxy_client::cmCreate_in() thread release\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("handle in Close: "), std::string::npos) << out;
  }
}

// With no latch, the path ends after close and the result is still lm_success.
TEST(UploadSteps, ANilLatchIsNotReleased) {
  FakeSteps steps;
  steps.latch = false;
  EXPECT_EQ(run_upload(steps), lm_success);
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"open", "relay", "close"}));
}

}  // namespace
