// playgate's operations on its stream-manager connection through the broker:
// the administrator's time-out of the remote calls, read back with
// getTimeout, and a reconnect that fails while the stream manager is gone,
// after which every call that needs the connection fails until a reconnect
// succeeds; and a stream manager that trickles its reply, whose call ends
// within its time-out, the next caller answered after it.
#include "MSM.hh"
#include "bed.h"
#include "playgate.h"
#include "playgate_calls.h"
#include "sm_standin.h"

#include <gtest/gtest.h>

#include <omniORB4/CORBA.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace {

using pg_test::constant_time;
using pg_test::outcome;
using pg_test::shown;
using pg_test::var_time;

class PlaygateConnection : public ::testing::Test {
 protected:
  bed::NameServer names;
};

struct Gate {
  bed::Playgate process;
  Playgate_var pg;
  MSMAdmin_var admin;

  explicit Gate(bed::NameServer& names) : process(names) {
    CORBA::Object_var entry = process.entry();
    pg = Playgate::_narrow(entry.in());
    MSMClient_var root = pg->regist("root", "rootpw");
    admin = pg->admin(root.in());
  }
};

TEST_F(PlaygateConnection, SetTimeoutIsWhatGetTimeoutReadsBack) {
  bed::StreamManager sm;
  Gate g(names);
  const Playgate::TimeU kept = var_time(7, 5000);
  struct Case {
    const char* what;
    Playgate::TimeU set;
    int code;  // -1: accepted
    std::string reason;
    std::string read;  // for a refusal: the time-out still in force
  };
  const Case cases[] = {
      {"seconds and nanoseconds", var_time(3, 500000000), -1, "", "{3,500000000}"},
      {"below a microsecond is dropped", var_time(2, 999), -1, "", "{2,0}"},
      {"a whole second of nanoseconds carries", var_time(0, 1000000000), -1, "", "{1,0}"},
      {"a constant the connection takes", constant_time(Playgate::TIME_PLAYTHRU), -1, "",
       "PLAYTHRU"},
      // The library's refusal comes back as its status: 1, "FAILED".
      {"a time below zero", var_time(-1, 0), Playgate::REJECT_FAILED, "FAILED", "{7,5000}"},
      {"the current time is no time-out", constant_time(Playgate::TIME_CURRENT),
       Playgate::REJECT_FAILED, "FAILED", "{7,5000}"},
      {"beyond what the RPC layer takes", constant_time(Playgate::TIME_MAXTIME),
       Playgate::REJECT_FAILED, "FAILED", "{7,5000}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g.admin->setTimeout(kept);
    EXPECT_EQ(outcome([&] { g.admin->setTimeout(c.set); }), std::make_pair(c.code, c.reason));
    EXPECT_EQ(shown(g.pg->getTimeout()), c.read);
  }
  // The calls go on under the time-out set.
  g.admin->setTimeout(var_time(4, 0));
  EXPECT_EQ(g.pg->getVersion(), 2u);
  CORBA::Boolean existed = true;
  MSMClient_var root = g.pg->regist("root", "rootpw");
  MSMPlayer_var p = g.pg->playerLookup(root.in(), "news", constant_time(Playgate::TIME_ZERO),
                                       Playgate::LOOKUP_CREATE, existed);
  EXPECT_FALSE(existed);

  // The time-out belongs to the connection: a new one has the library's own.
  g.pg->reconnect();
  EXPECT_EQ(shown(g.pg->getTimeout()), "{25,0}");
}

TEST_F(PlaygateConnection, AFailedReconnectLeavesNoConnectionUntilOneSucceeds) {
  bed::StreamManager first;
  Gate g(names);
  EXPECT_EQ(g.pg->getVersion(), 2u);
  ASSERT_EQ(first.stop(), 0);

  const auto failed = outcome([&] { g.pg->reconnect(); });
  EXPECT_EQ(failed.first, Playgate::REJECT_UNKNOWN_STATUS) << failed.second;
  EXPECT_EQ(failed.second.rfind("Playgate: ", 0), 0u) << failed.second;

  // No connection: each call that needs one is refused before any remote call.
  const std::pair<int, std::string> badarg{Playgate::REJECT_BADARG, "BADARG"};
  EXPECT_EQ(outcome([&] { g.pg->getVersion(); }), badarg);
  EXPECT_EQ(outcome([&] { g.pg->getTimeout(); }), badarg);
  EXPECT_EQ(outcome([&] { g.admin->setTimeout(var_time(3, 0)); }), badarg);
  EXPECT_EQ(outcome([&] { g.pg->getVersion(); }), badarg);
  // Work of the gateway's own goes on.
  EXPECT_EQ(g.pg->timeCmp(var_time(5, 0), var_time(3, 7)), 2);

  // A second failure changes nothing; once the stream manager is back, a
  // reconnect brings every call back.
  EXPECT_EQ(outcome([&] { g.pg->reconnect(); }).first, Playgate::REJECT_UNKNOWN_STATUS);
  EXPECT_EQ(outcome([&] { g.pg->getVersion(); }), badarg);
  bed::StreamManager second;
  g.pg->reconnect();
  EXPECT_EQ(g.pg->getVersion(), 2u);
  EXPECT_EQ(shown(g.pg->getTimeout()), "{25,0}");
  g.admin->setTimeout(var_time(6, 0));
  EXPECT_EQ(shown(g.pg->getTimeout()), "{6,0}");
}

// The stream manager sends its lookup's reply one byte every 2 s, with a
// 400-byte verifier: the RPC layer's wait starts again at each byte, and
// playgate serves one request at a time. The call ends as a time-out
// within the time-out set, and a second caller is answered after it, over
// a connection made anew. The test's own calls wait at most 90 s, so that
// a call held for ever fails the test rather than hanging it.
TEST_F(PlaygateConnection, ATrickledReplyEndsWithinItsTimeOutAndTheNextCallerIsAnswered) {
  bed::StreamManager::Options o;
  o.trickle = {"msm_player_lookup=2000:1"};
  bed::StreamManager sm(o);
  Gate g(names);
  omniORB::setClientCallTimeout(g.pg.in(), 90000);
  g.admin->setTimeout(var_time(3, 0));
  MSMClient_var root = g.pg->regist("root", "rootpw");

  std::pair<int, std::string> first;
  std::thread caller([&] {
    first = outcome([&] {
      CORBA::Boolean existed = false;
      MSMPlayer_var p = g.pg->playerLookup(root.in(), "news", constant_time(Playgate::TIME_ZERO),
                                           Playgate::LOOKUP_CREATE, existed);
    });
  });
  ASSERT_TRUE(sm.wait_log("msm_player_lookup")) << sm.log();
  CORBA::Boolean existed = true;
  std::pair<int, std::string> second = outcome([&] {
    MSMPlayer_var p = g.pg->playerLookup(root.in(), "sports", constant_time(Playgate::TIME_ZERO),
                                         Playgate::LOOKUP_CREATE, existed);
  });
  caller.join();
  EXPECT_NE(first.second.find("RPC: Timed out"), std::string::npos) << first.second;
  EXPECT_EQ(second, std::make_pair(-1, std::string())) << second.second;
  EXPECT_FALSE(existed);
  ASSERT_TRUE(sm.wait_log("msm_player_lookup trickled=")) << sm.log();
  EXPECT_EQ(shown(g.pg->getTimeout()), "{3,0}");  // the new connection keeps it
}

}  // namespace
