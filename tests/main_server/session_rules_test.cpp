// session_rules_test.cpp -- the rules of sessions over plain values: when a
// session ends, whose host may use it, the turns of refusals and who is
// turned away, the minute's line, the settings that shape them, and the
// caller's host as the broker names it.
#include "broker.h"
#include "catalogue.h"
#include "config.h"
#include "refusal_gate.h"

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

SessionCall at(const std::string& host, SessionClock::time_point now, int idle_limit = 10) {
  SessionCall c;
  c.host = host;
  c.now = now;
  c.idle_limit = seconds(idle_limit);
  return c;
}

TEST(SessionRules, IdleLimitHostAndUse) {
  Catalogue cat;
  const SessionClock::time_point t0{};
  context* c = cat.sessions.create_context(cat.root.get(), 3, at("10.1.1.1", t0));
  ASSERT_TRUE(c);
  const long n = c->number;
  struct Step {
    const char* what;
    std::string host;
    int at_second;
    bool let_in;
  } steps[] = {
      {"at the limit", "10.1.1.1", 10, true},          // unused for 10 s: not longer
      {"another host", "10.1.1.2", 15, false},         // and it is no use of the session
      {"within the process", "", 15, false},
      {"used again in time", "10.1.1.1", 20, true},    // 10 s after the last use
      {"one past the limit", "10.1.1.1", 31, false},   // removed
      {"gone for good", "10.1.1.1", 31, false},
  };
  for (const Step& s : steps)
    EXPECT_EQ(cat.sessions.use_context(n, at(s.host, t0 + seconds(s.at_second))) != nullptr,
              s.let_in)
        << s.what;
  EXPECT_EQ(cat.sessions.check_context(n), nullptr);
  EXPECT_EQ(cat.sessions.size(), 0u);
  EXPECT_EQ(cat.sessions.use_context(0, at("", t0)), nullptr);
}

TEST(SessionRules, LogInsSweepOutIdleSessions) {
  Catalogue cat;
  const SessionClock::time_point t0 = SessionClock::time_point{} + std::chrono::hours(1);
  const auto when = [&](int s) { return at("h", t0 + seconds(s), 30); };
  std::vector<long> early;
  for (int k = 0; k < 100; ++k)
    early.push_back(cat.sessions.create_context(cat.root.get(), k, when(0))->number);
  const long kept = early[7];
  for (int s : {25, 50}) ASSERT_TRUE(cat.sessions.use_context(kept, when(s)));
  // Past the limit of all but the one used; a minute after the sweep that
  // the first log-in made, the next log-in sweeps again.
  cat.sessions.create_context(cat.root.get(), 1, when(59));
  EXPECT_EQ(cat.sessions.size(), 101u);
  cat.sessions.create_context(cat.root.get(), 1, when(60));
  EXPECT_EQ(cat.sessions.size(), 3u);  // the used one and the two log-ins
  EXPECT_TRUE(cat.sessions.check_context(kept));
  EXPECT_EQ(cat.sessions.end_idle(when(200)), 3u);
}

TEST(RefusalPace, TurnsAreSpacedAcrossAllHosts) {
  RefusalPace pace;
  const RefusalClock::time_point t0{};
  const auto ms = [&](int n) { return t0 + milliseconds(n); };
  // 20 a second: one every 50 ms, whoever asks; an idle gate answers at once.
  EXPECT_EQ(pace.enter("a", ms(0), 20), ms(0));
  EXPECT_EQ(pace.enter("b", ms(10), 20), ms(50));
  EXPECT_EQ(pace.enter("a", ms(10), 20), ms(100));
  EXPECT_EQ(pace.waiting(), 3);
  pace.leave("a");
  pace.leave("b");
  pace.leave("a");
  EXPECT_EQ(pace.waiting(), 0);
  EXPECT_EQ(pace.enter("c", ms(1000), 20), ms(1000));  // no credit saved up
  EXPECT_EQ(pace.enter("c", ms(1000), 20), ms(1050));
}

TEST(RefusalPace, AFullRoomTurnsAwayOnlyHostsThatWait) {
  RefusalPace pace;
  const RefusalClock::time_point t0{};
  for (int k = 0; k < 3; ++k) pace.enter("guesser", t0, 20);
  struct Case {
    const char* host;
    int room;
    bool turned_away;
  } cases[] = {
      {"guesser", 4, false},  // room left
      {"guesser", 3, true},
      {"other", 3, false},    // waits its turn, beyond the room
  };
  for (const Case& c : cases) EXPECT_EQ(pace.turned_away(c.host, c.room), c.turned_away) << c.host;
  pace.enter("other", t0, 20);
  EXPECT_TRUE(pace.turned_away("other", 3));
  pace.leave("other");
  pace.leave("guesser");
  EXPECT_FALSE(pace.turned_away("guesser", 3));
}

TEST(RefusalGate, AMinuteWithRefusalsWritesOneLine) {
  EXPECT_EQ(refusal_report(0, 0), "");
  EXPECT_EQ(refusal_report(12, 0), "Refused 12 calls that named no live session in the last minute");
  EXPECT_EQ(refusal_report(3, 40),
            "Refused 3 calls that named no live session in the last minute; 40 more were "
            "turned away at once, too many being in wait");

  std::mutex m;
  std::vector<std::string> lines;
  {
    RefusalGate gate(milliseconds(300), [&](const std::string& l) {
      std::lock_guard<std::mutex> hold(m);
      lines.push_back(l);
    });
    for (int k = 0; k < 3; ++k) gate.wait_turn("h", gate.enter("h", 1000));
    EXPECT_FALSE(gate.turn_away("h", 1));  // none waiting
    gate.enter("h", 1000);                         // waits until it leaves
    EXPECT_TRUE(gate.turn_away("h", 1));
    // Two periods, of which the second has nothing to say.
    std::this_thread::sleep_for(milliseconds(750));
  }
  std::lock_guard<std::mutex> hold(m);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], refusal_report(4, 1));
}

TEST(SessionSettings, KeysDefaultsAndRefusedValues) {
  const Config d;
  EXPECT_EQ(d.session_idle_limit, 86400);
  EXPECT_EQ(d.session_refusal_rate, 20);
  EXPECT_EQ(d.session_refusal_waiters, 16);
  struct Case {
    std::string text;
    int idle, rate, waiters;
    std::size_t warnings;
  } cases[] = {
      {"session_idle_limit 60\nsession_refusal_rate=5\nsession_refusal_waiters = 4\n", 60, 5, 4, 0},
      {"session_idle_limit 0\n", 86400, 20, 16, 1},
      {"session_refusal_rate -3\n", 86400, 20, 16, 1},
      {"session_refusal_waiters many\n", 86400, 20, 16, 1},
      {"session_idle_limit\n", 86400, 20, 16, 1},
  };
  for (const Case& c : cases) {
    const ConfigRead r = parse_config(c.text);
    EXPECT_EQ(r.config.session_idle_limit, c.idle) << c.text;
    EXPECT_EQ(r.config.session_refusal_rate, c.rate) << c.text;
    EXPECT_EQ(r.config.session_refusal_waiters, c.waiters) << c.text;
    EXPECT_EQ(r.warnings.size(), c.warnings) << c.text;
  }
  EXPECT_EQ(parse_config("session_idle_limit 0\n").warnings.at(0),
            "main_server.conf:1: session_idle_limit needs a whole number from 1, found \"0\"; "
            "keeping 86400");
}

TEST(CallerHost, ThePeerAddressesOfTheBroker) {
  struct Case {
    std::string address, host;
  } cases[] = {
      {"giop:tcp:127.0.0.1:40001", "127.0.0.1"},
      {"giop:tcp:127.0.0.2:5", "127.0.0.2"},
      {"giop:tcp:[::1]:40001", "::1"},
      {"giop:tcp:[::ffff:10.0.0.1]:7", "::ffff:10.0.0.1"},
      {"giop:ssl:10.2.3.4:900", "10.2.3.4"},
      {"giop:unix:/tmp/sock", ""},
      {"giop:tcp:[::1:40001", ""},
      {"giop:tcp::40001", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(broker::peer_host(c.address), c.host) << c.address;
  EXPECT_EQ(broker::caller_host(), "");  // no request is being dispatched here
}

}  // namespace
