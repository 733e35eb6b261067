// session_rules_test.cpp -- the rules of sessions over plain values: when a
// session ends and how long it is remembered as ended, whose host may use
// it and which connection carries it, the turns of refusals host by host
// and who is turned away, the minute's line, the settings that shape them,
// and the caller's host as the broker names it, in one form for each host.
#include "broker.h"
#include "catalogue.h"
#include "config.h"
#include "refusal_gate.h"

#include <algorithm>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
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

TEST(SessionRules, AnEndedSessionIsRememberedForOneMoreLimitByItsHost) {
  Catalogue cat;
  const SessionClock::time_point t0 = SessionClock::time_point{} + std::chrono::hours(1);
  const auto when = [&](const std::string& host, int s) { return at(host, t0 + seconds(s), 10); };
  const long used = cat.sessions.create_context(cat.root.get(), 3, when("h", 0))->number;
  const long swept = cat.sessions.create_context(cat.root.get(), 3, when("h", 0))->number;
  EXPECT_FALSE(cat.sessions.ended(used, when("h", 5)));  // live
  EXPECT_TRUE(cat.sessions.use_context(used, when("h", 5)));
  // The other one ends in a sweep; this one when its number is next named.
  EXPECT_EQ(cat.sessions.end_idle(when("h", 12)), 1u);
  struct Step {
    const char* what;
    long number;
    std::string host;
    int at_second;
    bool ended;
  } steps[] = {
      {"ended in the sweep", swept, "h", 12, true},
      {"named from another host", swept, "g", 12, false},
      {"named unused past the limit", used, "h", 16, true},
      {"a number never given", 12345, "h", 16, false},
      {"the last second of the memory", swept, "h", 20, true},
      {"forgotten one limit after the end", swept, "h", 21, false},
      {"still remembered", used, "h", 25, true},
      {"forgotten too", used, "h", 26, false},
  };
  for (const Step& s : steps)
    EXPECT_EQ(cat.sessions.ended(s.number, when(s.host, s.at_second)), s.ended) << s.what;
  EXPECT_EQ(cat.sessions.size(), 0u);
  EXPECT_EQ(cat.sessions.use_context(used, when("h", 16)), nullptr);
  // A sweep forgets what is past its memory; the table holds nothing more.
  const long kept = cat.sessions.create_context(cat.root.get(), 3, when("h", 100))->number;
  EXPECT_TRUE(cat.sessions.ended(kept, when("h", 111)));
  EXPECT_EQ(cat.sessions.ended_size(), 1u);
  cat.sessions.end_idle(when("h", 200));
  EXPECT_EQ(cat.sessions.ended_size(), 0u);
}

TEST(SessionRules, AConnectionCarriesTheSessionsLetInOverIt) {
  Catalogue cat;
  const SessionClock::time_point t0{};
  const auto on = [&](const std::string& address, const std::string& host = "h", int s = 1) {
    SessionCall c = at(host, t0 + seconds(s));
    c.address = address;
    return c;
  };
  const long one = cat.sessions.create_context(cat.root.get(), 3, on("a"))->number;
  const long two = cat.sessions.create_context(cat.root.get(), 3, on("b"))->number;
  ASSERT_TRUE(cat.sessions.use_context(one, on("b")));
  for (int k = 0; k < 8; ++k) ASSERT_TRUE(cat.sessions.use_context(two, on("c" + std::to_string(k))));
  cat.sessions.forget_connection("c7");
  struct Case {
    const char* what;
    long number;
    SessionCall call;
    bool carries;
  } cases[] = {
      {"its log-in's connection", one, on("a"), true},
      {"another's log-in's connection", two, on("a"), false},
      {"a connection it was let in over too", one, on("b"), true},
      {"the eight latest of its connections", two, on("c0"), true},
      {"one more than eight", two, on("b"), false},
      {"a connection that was turned away since", two, on("c7"), false},
      {"a number no session has", 12345, on("a"), false},
      {"another host", one, on("a", "g"), false},
      {"no connection", one, on(""), false},
      {"past the idle limit", one, on("a", "h", 20), false},
  };
  for (const Case& c : cases) EXPECT_EQ(cat.sessions.carries(c.number, c.call), c.carries) << c.what;
}

TEST(RefusalPace, TurnsAreSpacedAcrossAllHostsAndTakenHostByHost) {
  RefusalPace pace;
  const RefusalClock::time_point t0 = RefusalClock::time_point{} + std::chrono::hours(1);
  const auto ms = [&](int n) { return t0 + milliseconds(n); };
  // One host's five, then two other hosts' one each: the hosts alternate
  // from the moment they wait, one turn every 50 ms in all (20 a second).
  std::map<RefusalTicket, std::string> whose;
  for (int k = 0; k < 5; ++k) whose[pace.enter("flood")] = "flood";
  whose[pace.enter("b")] = "b";
  whose[pace.enter("c")] = "c";
  EXPECT_EQ(pace.waiting(), 7);
  EXPECT_EQ(pace.waiting("flood"), 5);
  struct Turn {
    int at_ms;
    const char* host;  // "" for no turn
  } turns[] = {
      {0, "flood"},  {10, ""},     {50, "b"},     {100, "c"},  {151, "flood"},
      {199, ""},     {200, "flood"},  // a waiter late by 1 ms costs the next turn nothing
      {250, "flood"}, {400, "flood"}, {420, ""}, {450, ""},  // nothing left
  };
  for (const Turn& t : turns) {
    const auto turn = pace.take_turn(ms(t.at_ms), 20);
    EXPECT_EQ(turn ? whose.at(*turn) : "", t.host) << "at " << t.at_ms << " ms";
  }
  EXPECT_EQ(pace.waiting(), 0);
  // An idle gate answers at once, with no turns saved up.
  const RefusalTicket first = pace.enter("c"), second = pace.enter("c");
  EXPECT_EQ(pace.take_turn(ms(1000), 20), first);
  EXPECT_EQ(pace.take_turn(ms(1049), 20), std::nullopt);
  EXPECT_EQ(pace.next_turn(), ms(1050));
  EXPECT_EQ(pace.take_turn(ms(1050), 20), second);
}

TEST(RefusalPace, AFullRoomTurnsAwayItsHostOrEveryHost) {
  RefusalPace pace;
  for (int k = 0; k < 3; ++k) pace.enter("guesser");
  pace.enter("other");
  struct Case {
    const char* host;
    RefusalRoom room;
    bool full;
  } cases[] = {
      {"guesser", {4, 10}, false},  // room left
      {"guesser", {3, 10}, true},
      {"other", {3, 10}, false},    // the guesser's room is its own
      {"new", {3, 10}, false},
      {"new", {3, 4}, true},        // all rooms taken
      {"other", {1, 10}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pace.full(c.host, c.room), c.full) << c.host << " " << c.room.per_host << "/"
                                                 << c.room.in_all;
  pace.take_turn(RefusalClock::now(), 20);
  EXPECT_FALSE(pace.full("guesser", {3, 10}));
}

// A connection turned away while its host's room is full is turned away
// before dispatch from then on, until it is let in again or its host has
// none waiting; the marks are bounded in all.
TEST(RefusalGate, AConnectionTurnedAwayIsTurnedAwayEarlyWhileTheRoomIsFull) {
  RefusalGate gate;
  const RefusalRoom room{2, 10};
  EXPECT_FALSE(gate.turn_away("h", "h:1", room));  // room left: nothing marked
  const RefusalTicket first = gate.enter("h");
  gate.enter("h");
  EXPECT_TRUE(gate.turn_away("h", "h:1", room));
  EXPECT_TRUE(gate.turn_away("h", "h:2", room));
  struct Case {
    const char* what;
    std::string host, address;
    RefusalRoom room;
    bool early;
  } cases[] = {
      {"turned away before", "h", "h:1", room, true},
      {"another connection of the host", "h", "h:3", room, false},
      {"the same address of another host", "g", "h:1", room, false},
      {"a room that is not full", "h", "h:1", {3, 10}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gate.turn_away_early(c.host, c.address, c.room), c.early) << c.what;
  gate.let_in("h", "h:2");
  EXPECT_FALSE(gate.turn_away_early("h", "h:2", room));
  EXPECT_TRUE(gate.turn_away_early("h", "h:1", room));
  // Both answered: the host has none waiting, and its marks are gone.
  gate.wait_turn(first, 1000);
  gate.wait_turn(first + 1, 1000);
  gate.enter("h");
  gate.enter("h");
  EXPECT_FALSE(gate.turn_away_early("h", "h:1", room));

  RefusalPace pace;
  pace.enter("h");
  for (std::size_t k = 0; k <= RefusalPace::kMarks; ++k) pace.mark("h", std::to_string(k));
  EXPECT_EQ(pace.marks(), RefusalPace::kMarks);
  EXPECT_FALSE(pace.marked("h", std::to_string(RefusalPace::kMarks)));
  pace.take_turn(RefusalClock::now(), 20);
  EXPECT_EQ(pace.marks(), 0u);
}

// Waiters on threads of their own: a host that comes to wait behind
// another's line is answered at its turn, and every waiter is answered.
// Turns are taken only by waiters, so while the flood's first and the
// other host's one alone wait, the rest of the flood stays in line however
// slowly threads run.
TEST(RefusalGate, AnotherHostsRefusalComesBeforeTheFloodsLast) {
  RefusalGate gate;
  std::vector<RefusalTicket> flood;
  for (int k = 0; k < 10; ++k) flood.push_back(gate.enter("flood"));
  const RefusalTicket other = gate.enter("other");
  std::thread first([&] { gate.wait_turn(flood[0], 50); });
  std::thread answered([&] { gate.wait_turn(other, 50); });
  first.join();
  answered.join();
  EXPECT_EQ(gate.waiting(), 9);
  std::vector<std::thread> rest;
  for (std::size_t k = 1; k < flood.size(); ++k)
    rest.emplace_back([&, k] { gate.wait_turn(flood[k], 50); });
  for (auto& t : rest) t.join();
  EXPECT_EQ(gate.waiting(), 0);
}

// A log-in holds its place in its host's line while its name and password
// are looked at: the places count against the room, a log-in let in gives
// its place back (also once its turn came meanwhile, taken by another
// waiter), and a refused one waits for its turn.
TEST(RefusalPlace, HeldWhileLookedAtGivenBackOrWaitedOut) {
  std::mutex m;
  std::vector<std::string> lines;
  {
    RefusalGate gate(milliseconds(300),
                     [&](const std::string& l) {
                       std::lock_guard<std::mutex> hold(m);
                       lines.push_back(l);
                     },
                     "log-ins");
    const RefusalRoom room{2, 3};
    auto first = std::make_unique<RefusalPlace>(gate, "h", room);
    auto second = std::make_unique<RefusalPlace>(gate, "h", room);
    EXPECT_TRUE(first->held());
    EXPECT_TRUE(second->held());
    EXPECT_FALSE(RefusalPlace(gate, "h", room).held());  // the host's room is full
    RefusalPlace elsewhere(gate, "g", room);
    EXPECT_TRUE(elsewhere.held());
    EXPECT_FALSE(RefusalPlace(gate, "f", room).held());  // every room is full
    EXPECT_EQ(gate.waiting(), 3);
    first->give_back();  // let in: its place is free again
    first.reset();
    EXPECT_EQ(gate.waiting(), 2);
    EXPECT_TRUE(RefusalPlace(gate, "h", room).held());  // and given back at once
    // h's turn comes first, to the second's place while it is still looked
    // at: elsewhere's refusal takes it for it, then its own.
    elsewhere.refuse_at_turn(1000);
    EXPECT_EQ(gate.waiting(), 0);
    second->refuse_at_turn(1000);  // its turn came: answered at once
    second.reset();
    // A place whose turn came while it was looked at, let in after all.
    auto granted = std::make_unique<RefusalPlace>(gate, "h", room);
    RefusalPlace waited(gate, "h", room);
    waited.refuse_at_turn(1000);
    waited.refuse_at_turn(1000);  // a second refusal of one place waits for nothing
    granted.reset();
    EXPECT_EQ(gate.waiting(), 0);
    EXPECT_TRUE(RefusalPlace(gate, "h", {1, 1}).held());
    std::this_thread::sleep_for(milliseconds(450));
  }
  std::lock_guard<std::mutex> hold(m);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Refused 3 log-ins in the last minute; 2 more were turned away at once, "
                      "too many being in wait");
}

TEST(RefusalPace, ATicketThatLeavesGivesUpItsPlaceOnly) {
  RefusalPace pace;
  const RefusalClock::time_point t0 = RefusalClock::time_point{} + std::chrono::hours(1);
  const RefusalTicket a1 = pace.enter("a"), b1 = pace.enter("b"), a2 = pace.enter("a");
  const RefusalTicket c1 = pace.enter("c");
  pace.mark("b", "b:1");
  pace.leave("a", a1);
  pace.leave("b", b1);   // b's line is empty: its turn and its marks are gone
  pace.leave("c", a2);   // another host's ticket: nothing leaves
  pace.leave("a", 999);  // no such ticket
  EXPECT_EQ(pace.waiting(), 2);
  EXPECT_EQ(pace.waiting("b"), 0);
  EXPECT_FALSE(pace.marked("b", "b:1"));
  EXPECT_EQ(pace.take_turn(t0, 20), a2);
  EXPECT_EQ(pace.take_turn(t0 + milliseconds(50), 20), c1);
  EXPECT_EQ(pace.take_turn(t0 + milliseconds(100), 20), std::nullopt);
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
    for (int k = 0; k < 3; ++k) gate.wait_turn(gate.enter("h"), 1000);
    EXPECT_FALSE(gate.turn_away("h", "h:1", {1, 10}));  // none waiting
    gate.enter("h");                                    // waits until it is answered
    EXPECT_TRUE(gate.turn_away("h", "h:1", {1, 10}));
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
  EXPECT_EQ(d.session_refusal_waiters_total, 64);
  struct Case {
    std::string text;
    int idle, rate, waiters, total;
    std::size_t warnings;
  } cases[] = {
      {"session_idle_limit 60\nsession_refusal_rate=5\nsession_refusal_waiters = 4\n"
       "session_refusal_waiters_total 8\n", 60, 5, 4, 8, 0},
      {"session_idle_limit 0\n", 86400, 20, 16, 64, 1},
      {"session_refusal_rate -3\n", 86400, 20, 16, 64, 1},
      {"session_refusal_waiters many\n", 86400, 20, 16, 64, 1},
      {"session_refusal_waiters_total 0\n", 86400, 20, 16, 64, 1},
      {"session_idle_limit\n", 86400, 20, 16, 64, 1},
  };
  for (const Case& c : cases) {
    const ConfigRead r = parse_config(c.text);
    EXPECT_EQ(r.config.session_idle_limit, c.idle) << c.text;
    EXPECT_EQ(r.config.session_refusal_rate, c.rate) << c.text;
    EXPECT_EQ(r.config.session_refusal_waiters, c.waiters) << c.text;
    EXPECT_EQ(r.config.session_refusal_waiters_total, c.total) << c.text;
    EXPECT_EQ(r.warnings.size(), c.warnings) << c.text;
  }
  EXPECT_EQ(parse_config("session_idle_limit 0\n").warnings.at(0),
            "main_server.conf:1: session_idle_limit needs a whole number from 1, found \"0\"; "
            "keeping 86400");
}

TEST(LoginSettings, KeysDefaultsAndRefusedValues) {
  const Config d;
  // A place for each core, at least 8; the room of all hosts four hosts'.
  const int places = login_places_default();
  EXPECT_EQ(places, std::max(8, static_cast<int>(std::thread::hardware_concurrency())));
  EXPECT_EQ(d.login_refusal_rate, 2);
  EXPECT_EQ(d.login_refusal_waiters, places);
  EXPECT_EQ(d.login_refusal_waiters_total, 4 * places);
  struct Case {
    std::string text;
    int rate, waiters, total;
    std::size_t warnings;
  } cases[] = {
      {"login_refusal_rate 1\nlogin_refusal_waiters=2\nlogin_refusal_waiters_total 30\n", 1, 2, 30,
       0},
      {"login_refusal_rate 0\n", 2, places, 4 * places, 1},
      {"login_refusal_waiters -1\n", 2, places, 4 * places, 1},
      {"login_refusal_waiters_total\n", 2, places, 4 * places, 1},
      {"login_refusal_rate 3x\n", 2, places, 4 * places, 1},
      {"session_refusal_rate 7\n", 2, places, 4 * places, 0},  // the sessions' own
  };
  for (const Case& c : cases) {
    const ConfigRead r = parse_config(c.text);
    EXPECT_EQ(r.config.login_refusal_rate, c.rate) << c.text;
    EXPECT_EQ(r.config.login_refusal_waiters, c.waiters) << c.text;
    EXPECT_EQ(r.config.login_refusal_waiters_total, c.total) << c.text;
    EXPECT_EQ(r.warnings.size(), c.warnings) << c.text;
  }
}

// The queue of log-ins that wait for a place: its bounds and its wait.
TEST(LoginSettings, TheQueuesKeysDefaultsAndRefusedValues) {
  const Config d;
  EXPECT_EQ(d.login_queue, 128);
  EXPECT_EQ(d.login_queue_total, 512);
  EXPECT_EQ(d.login_queue_wait, 30);
  struct Case {
    std::string text;
    int queue, total, wait;
    std::size_t warnings;
  } cases[] = {
      {"login_queue 40\nlogin_queue_total=90\nlogin_queue_wait 5\n", 40, 90, 5, 0},
      {"login_queue 0\n", 128, 512, 30, 1},
      {"login_queue_total -4\n", 128, 512, 30, 1},
      {"login_queue_wait\n", 128, 512, 30, 1},
      {"login_queue_wait 2.5\n", 128, 512, 30, 1},
  };
  for (const Case& c : cases) {
    const ConfigRead r = parse_config(c.text);
    EXPECT_EQ(r.config.login_queue, c.queue) << c.text;
    EXPECT_EQ(r.config.login_queue_total, c.total) << c.text;
    EXPECT_EQ(r.config.login_queue_wait, c.wait) << c.text;
    EXPECT_EQ(r.warnings.size(), c.warnings) << c.text;
  }
}

TEST(CallerHost, ThePeerAddressesOfTheBroker) {
  struct Case {
    std::string address, host;
  } cases[] = {
      {"giop:tcp:127.0.0.1:40001", "127.0.0.1"},
      {"giop:tcp:127.0.0.1:1234", "127.0.0.1"},
      {"giop:tcp:[::ffff:127.0.0.1]:1234", "127.0.0.1"},  // a dual-stack socket's IPv4 caller
      {"giop:tcp:[::FFFF:127.0.0.1]:1234", "127.0.0.1"},
      {"giop:tcp:[::1]:5", "127.0.0.1"},
      {"giop:tcp:[0:0:0:0:0:0:0:1]:40001", "127.0.0.1"},
      {"giop:tcp:127.0.0.2:5", "127.0.0.2"},             // another host, in each form
      {"giop:tcp:[::ffff:127.0.0.2]:5", "127.0.0.2"},
      {"giop:tcp:[::ffff:10.0.0.1]:7", "10.0.0.1"},
      {"giop:tcp:[::2]:5", "::2"},
      {"giop:tcp:[::127.0.0.1]:5", "::127.0.0.1"},       // not a mapped address
      {"giop:tcp:[2001:DB8:0:0::1]:5", "2001:db8::1"},
      {"giop:tcp:[fe80::1%lo]:5", "fe80::1%lo"},         // no form but its own
      {"giop:ssl:10.2.3.4:900", "10.2.3.4"},
      {"giop:ssl:[::ffff:10.2.3.4]:900", "10.2.3.4"},
      {"giop:unix:/tmp/sock", ""},
      {"giop:tcp:[::1:40001", ""},
      {"giop:tcp::40001", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(broker::peer_host(c.address), c.host) << c.address;
  EXPECT_EQ(broker::caller_host(), "");  // no request is being dispatched here
}

}  // namespace
