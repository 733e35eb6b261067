// plans_test.cpp -- the randomized test's plain parts: the steps a seed
// gives (the same every time, coherent, without the kinds left out), the
// settings, the invariants' checks on small records, the sessions that
// koru_server cannot know, and the ends of transfers.
#include "invariants.h"
#include "steps.h"
#include "transfers.h"
#include "unknown_sessions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using rnd::Kind;

std::vector<std::string> texts(const std::vector<rnd::Step>& steps) {
  std::vector<std::string> out;
  for (const auto& s : steps) out.push_back(rnd::text(s));
  return out;
}

TEST(RandomSteps, ASeedGivesTheSameStepsEveryTime) {
  EXPECT_EQ(texts(rnd::make_steps(5, 60, {})), texts(rnd::make_steps(5, 60, {})));
  EXPECT_NE(texts(rnd::make_steps(5, 60, {})), texts(rnd::make_steps(6, 60, {})));
  // A longer run begins as the shorter one.
  const auto shorter = texts(rnd::make_steps(5, 20, {}));
  const auto longer = texts(rnd::make_steps(5, 60, {}));
  // Only the first four texts are compared: make_steps builds its start (placements, then four
  // registrations) before it looks at the count, so at least these steps cannot depend on it and
  // must match whatever the length.
  const std::size_t start = 4;  // the start's registrations, after its placements
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.begin() + static_cast<long>(start), longer.begin()));
}

// What every run's steps must keep to, so that each step means what it says.
void expect_coherent(const std::vector<rnd::Step>& steps, unsigned seed) {
  // These sets follow a run as the steps alone decide it, like Plan in steps.cpp, so each step can
  // be checked against what came before it.
  std::set<std::string> registered, gateways_down, archives_down;
  std::set<int> made, removed;
  for (const rnd::Step& s : steps) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + rnd::text(s));
    switch (s.kind) {
      case Kind::insert:
        // A movie number is never reused, so every step on a number means one movie.
        EXPECT_FALSE(made.count(s.movie)) << "a movie's name is used once";
        made.insert(s.movie);
        break;
      case Kind::copy:
      case Kind::transfer:
      case Kind::remove_copy:
      case Kind::remove_movie:
        // A step on a movie needs it inserted and not yet removed. Once remove_movie has taken a
        // number, a later step on it fails here.
        EXPECT_TRUE(made.count(s.movie) && !removed.count(s.movie));
        if (s.kind == Kind::remove_movie) removed.insert(s.movie);
        break;
      case Kind::register_server:
        // insert() gives false in .second when the server is already registered, so a second
        // registration fails.
        EXPECT_TRUE(registered.insert(s.server).second);
        break;
      case Kind::unregister_server:
        // Unregistering needs a registered server. It must not be one whose gateway or archive is
        // down, and before it all four must have been registered, so three remain after it.
        EXPECT_EQ(registered.erase(s.server), 1u);
        EXPECT_FALSE(gateways_down.count(s.server) || archives_down.count(s.server));
        EXPECT_EQ(registered.size(), rnd::kServers.size() - 1) << "one server away at a time";
        break;
      case Kind::place_file:
        // A file of the server's own is placed only while the server is unregistered: at the
        // start, or while it is away.
        EXPECT_FALSE(registered.count(s.server)) << "placed before it is registered";
        break;
      case Kind::gateway_down:
        // At most one gateway is down at a time; gateway_up must name that one server.
        EXPECT_TRUE(gateways_down.empty());
        gateways_down.insert(s.server);
        break;
      case Kind::gateway_up:
        EXPECT_EQ(gateways_down.erase(s.server), 1u);
        break;
      case Kind::archive_down:
        // Only an archive is taken down, and only one at a time.
        EXPECT_TRUE(rnd::is_archive(s.server));
        EXPECT_TRUE(archives_down.empty());
        archives_down.insert(s.server);
        break;
      case Kind::archive_up:
        EXPECT_EQ(archives_down.erase(s.server), 1u);
        break;
      case Kind::cm_late:
      case Kind::cm_refused:
        // A late or refused answer targets a video server, or all video hosts when the server is
        // empty, and always names a procedure.
        EXPECT_TRUE(s.server.empty() || !rnd::is_archive(s.server));
        EXPECT_FALSE(s.proc.empty());
        break;
      case Kind::settle:
      case Kind::kill_server:
        break;
    }
  }
  // make_steps appends the ups at the end, so nothing may stay down when the run ends.
  EXPECT_TRUE(gateways_down.empty()) << "seed " << seed << ": every gateway is back at the end";
  EXPECT_TRUE(archives_down.empty()) << "seed " << seed << ": every archive is back at the end";
}

TEST(RandomSteps, EveryRunKeepsToItsServersAndMovies) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    expect_coherent(rnd::make_steps(seed, 80, {}), seed);
    // Stops at the first seed that fails, so one broken rule is not reported 200 times.
    if (HasFailure()) return;
  }
}

// "settle" is not in kGroups, so it is drawn but neither required here nor allowed to be left out.
TEST(RandomSteps, EveryKindIsDrawnAndNoneLeftOut) {
  std::set<std::string> drawn;
  for (unsigned seed = 1; seed <= 50; ++seed)
    for (const auto& s : rnd::make_steps(seed, 80, {})) drawn.insert(rnd::group_of(s.kind));
  for (const std::string& g : rnd::kGroups) EXPECT_TRUE(drawn.count(g)) << g;

  for (const std::string& g : rnd::kGroups) {
    SCOPED_TRACE(g);
    for (unsigned seed = 1; seed <= 30; ++seed) {
      // Each group is left out together with "late". Beyond checking the group's absence, this
      // shows that the remaining steps still keep to expect_coherent.
      const auto steps = rnd::make_steps(seed, 80, {g, "late"});
      expect_coherent(steps, seed);
      for (const auto& s : steps) {
        // The start registers every server, whatever is left out.
        if (s.kind == Kind::register_server && g == "registration") continue;
        EXPECT_NE(rnd::group_of(s.kind), g) << rnd::text(s);
        EXPECT_NE(rnd::group_of(s.kind), "late") << rnd::text(s);
      }
    }
  }
}

// The suite's few runs between them meet every fault, and each unregisters
// a server and registers it again.
TEST(RandomSteps, TheSuitesSeedsMeetEveryKind) {
  std::set<std::string> met;
  for (unsigned seed : rnd::suite_seeds()) {
    int registrations = 0;
    for (const auto& s : rnd::make_steps(seed, rnd::suite_steps(), {})) {
      met.insert(rnd::group_of(s.kind));
      registrations += s.kind == Kind::register_server;
    }
    // The start registers all four servers, and register_server is offered later only while one is
    // unregistered. More than four registrations therefore means a server was unregistered and
    // registered again.
    EXPECT_GT(registrations, 4) << seed;
  }
  for (const std::string& g : rnd::kGroups) EXPECT_TRUE(met.count(g)) << g;
}

TEST(RandomSettings, ReadFromTheEnvironmentsTexts) {
  // "fresh" draws through this callback, so a fixed 99 makes its seed predictable.
  auto fresh = [] { return 99u; };
  struct Case {
    const char *seeds, *steps, *left_out;
    std::vector<unsigned> want_seeds;
    int want_steps;
    std::set<std::string> want_left_out;
    // error is matched as a substring of Settings::error, not as the whole text.
    const char* error;  // a part of it; empty: none
  } cases[] = {
      {nullptr, nullptr, nullptr, {1, 2}, 30, {}, ""},
      {"", "", "", {1, 2}, 30, {}, ""},
      {"7", "12", "late", {7}, 12, {"late"}, ""},
      {"7, 8,fresh", nullptr, "late, placed", {7, 8, 99}, 30, {"late", "placed"}, ""},
      {"4294967295", "1000", nullptr, {4294967295u}, 1000, {}, ""},
      {"4294967296", nullptr, nullptr, {}, 30, {}, "not a seed"},
      {"x", nullptr, nullptr, {}, 30, {}, "not a seed"},
      {",", nullptr, nullptr, {}, 30, {}, "no seed"},
      {nullptr, "0", nullptr, {1, 2}, 30, {}, "KORU_RANDOM_STEPS"},
      {nullptr, "1001", nullptr, {1, 2}, 30, {}, "KORU_RANDOM_STEPS"},
      {nullptr, nullptr, "lateness", {1, 2}, 30, {"lateness"}, "no such kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.seeds ? c.seeds : "-") + " " + (c.steps ? c.steps : "-") + " " +
                 (c.left_out ? c.left_out : "-"));
    const rnd::Settings s = rnd::read_settings(c.seeds, c.steps, c.left_out, {1, 2}, 30, fresh);
    // When an error is wanted, only the error is checked; the want_ fields of such a case are not
    // compared.
    if (*c.error) {
      EXPECT_NE(s.error.find(c.error), std::string::npos) << s.error;
      continue;
    }
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.seeds, c.want_seeds);
    EXPECT_EQ(s.steps, c.want_steps);
    EXPECT_EQ(s.left_out, c.want_left_out);
  }
}

// A run that ended well: m0 on A1 and V1, m1 removed; A2 holds a file of
// its own; nothing open.
struct Ended {
  // The baseline: violations must find nothing in it, and each case below changes one thing. A2's
  // foreign m0 has bytes of its own, not m0's. The remove call took 2.5 s against a bound of 70.
  rnd::Record record;
  rnd::Seen seen;
  Ended() {
    record.movies["m0"].bytes = "movie zero";
    record.movies["m0"].was_complete = true;
    record.movies["m1"].bytes = "movie one";
    record.movies["m1"].was_complete = true;
    record.movies["m1"].removed = true;
    record.foreign["A2"]["m0"] = "the archive's own";
    record.calls.push_back({"remove_movie /m1", 2.5, 70});
    seen.movies["m0"] = {{"A1", "m0", true}, {"V1", "m0", true}};
    seen.listed["A1"] = {{"m0", true}};
    seen.listed["A2"] = {};
    seen.listed["V1"] = {{"m0", true}};
    seen.files["A1"] = {{"m0", "movie zero"}};
    seen.files["A2"] = {{"m0", "the archive's own"}};
    seen.files["V1"] = {{"m0", "movie zero"}};
    seen.files["V2"] = {};
    seen.sessions["127.0.0.1"] = {};
  }
};

TEST(RandomInvariants, EachBreakIsFound) {
  // Each Ended() is built fresh; the unchanged baseline must give no finding at all.
  EXPECT_EQ(rnd::violations(Ended().record, Ended().seen), std::vector<std::string>{});
  struct Case {
    const char* what;
    std::function<void(Ended&)> change;
    const char* found;
  } cases[] = {
      {"a complete copy with other bytes", [](Ended& e) { e.seen.files["V1"]["m0"] = "movie zer0"; },
       "m0's copy m0 on V1 is listed complete, and holds 10 bytes that are not the movie's"},
      {"a complete copy missing",
       [](Ended& e) { e.seen.files["A1"].erase("m0"); },
       "m0's copy m0 on A1 is listed complete, and the server holds no such file"},
      {"a file nothing lists", [](Ended& e) { e.seen.files["V2"]["m0_1"] = "xyz"; },
       "m0_1 on V2 (3 bytes) is listed by no record"},
      {"the server's own file overwritten",
       [](Ended& e) { e.seen.files["A2"]["m0"] = "movie zero"; },
       "m0 on A2, a file of the server's own, was overwritten"},
      {"the server's own file removed", [](Ended& e) { e.seen.files["A2"].clear(); },
       "m0 on A2, a file of the server's own, is gone"},
      {"a copy still written",
       [](Ended& e) { e.seen.listed["V1"]["m0"] = false; e.seen.movies["m0"][1].complete = false; },
       "m0 on V1 is still being written at the end"},
      {"a session left open", [](Ended& e) { e.seen.sessions["127.0.0.2"] = {"m0"}; },
       "a session on the title m0 is left open on the content manager at 127.0.0.2"},
      {"owed work left", [](Ended& e) { e.seen.open_work = {"7 delete AS A1 m3 vault1"}; },
       "owed work left unfinished: 7 delete AS A1 m3 vault1"},
      {"the last copies lost",
       [](Ended& e) {
         // Every trace of m0 is cleared together: catalogue, listings and files. The only
         // difference from the baseline is then that the copies once seen complete are gone.
         e.seen.movies["m0"].clear();
         e.seen.listed["A1"].clear();
         e.seen.listed["V1"].clear();
         e.seen.files["A1"].clear();
         e.seen.files["V1"].clear();
       },
       "m0 had a complete copy, and has none now"},
      {"a movie lost", [](Ended& e) { e.seen.movies.erase("m0"); },
       "m0 was never removed, and the catalogue lost it"},
      {"a removed movie listed", [](Ended& e) { e.seen.movies["m1"] = {}; },
       "the catalogue lists m1, which the user removed"},
      {"a movie nobody inserted", [](Ended& e) { e.seen.movies["m9"] = {}; },
       "the catalogue lists a movie m9 that nobody inserted"},
      {"a slow call", [](Ended& e) { e.record.calls.push_back({"copy_file /m0 A1 V2 (ok)", 47.3, 46}); },
       "copy_file /m0 A1 V2 (ok) took 47.3 s, past its bound of 46 s"},
      {"a fault seen on the way", [](Ended& e) { e.record.faults.push_back("copies still ran"); },
       "copies still ran"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ended e;
    c.change(e);
    const auto found = rnd::violations(e.record, e.seen);
    // rfind(c.found, 0) == 0 holds only when the finding starts with the wanted text. Other
    // findings may appear in the same list, as any_of needs just one match. For example, "movie
    // zer0" is 10 bytes, as the first case's text says.
    EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                            [&](const std::string& f) { return f.rfind(c.found, 0) == 0; }))
        << ::testing::PrintToString(found);
  }
}

TEST(RandomInvariants, WhatTheUsersActsExplainIsNoBreak) {
  Ended e;
  // The user's unregistration of A1 and removal from V1 took m0's copies.
  e.seen.movies["m0"].clear();
  e.seen.listed.erase("A1");
  e.seen.listed["V1"].clear();
  e.seen.files["V1"].clear();
  // A1's m0 left behind by the unregistration is recorded as foreign, like any file the system did
  // not write. Its bytes must therefore stay as they are.
  e.record.foreign["A1"]["m0"] = "movie zero";
  e.record.movies["m0"].exempt = "its copies were on A1, unregistered";
  EXPECT_EQ(rnd::violations(e.record, e.seen), std::vector<std::string>{});
  // A movie whose upload never completed has nothing to keep.
  Ended f;
  f.record.movies["m2"].bytes = "two";
  // m2 was never seen complete (was_complete stays false) and has no copies, which the invariants
  // accept.
  f.seen.movies["m2"] = {};
  EXPECT_EQ(rnd::violations(f.record, f.seen), std::vector<std::string>{});
}

TEST(RandomInvariants, CallBoundsFollowTheGatewayCallsAnOperationMayMake) {
  // With timeout 4 and slack 30, get_movie_info gets only the slack, while register_VFS gets 32 s
  // more. A removal's bound grows with its copies, and zero copies count as one.
  EXPECT_EQ(rnd::call_bound("get_movie_info", 0, 4, 30), 30);
  EXPECT_EQ(rnd::call_bound("register_VFS", 0, 4, 30), 62);
  EXPECT_GT(rnd::call_bound("remove_movie", 3, 4, 30), rnd::call_bound("remove_movie", 1, 4, 30));
  EXPECT_EQ(rnd::call_bound("remove_movie", 0, 4, 30), rnd::call_bound("remove_movie", 1, 4, 30));
}


TEST(RandomUnknownSessions, OnlyAnOpenPendingAtAKillWhoseHandleNoJournalNamesIsUnknown) {
  const std::string h1(60, '1'), h2(60, '2'), h3(60, '3'), h4(60, '4'), h5(60, '5');
  auto open_line = [](const std::string& host, const std::string& title, const std::string& h) {
    return host + " cm_session_open name=\"" + title + "\" flag=25 info=\"x\" -> status=0 handle=" +
           h + " port=1 flavor=AUTH_SYS\n";
  };
  const std::string log =
      open_line("127.0.0.1", "m1", h1) +                                       // 0: before the kill
      "127.0.0.1 cm_session_open name=\"m2\" flag=25 -> status=4 flavor=AUTH_SYS\n" +  // 1: refused
      open_line("127.0.0.2", "m3", h2) +                                       // 2: pending at the kill
      open_line("127.0.0.2", "m4", h3) +                                       // 3: pending, journaled
      open_line("127.0.0.1", "m5", h4) +                                       // 4: pending, ended since
      "127.0.0.1 cm_session_create name=\"m6\" flag=88 -> status=0 handle=" + h5 + " port=2\n" +
      open_line("127.0.0.1", "m7", h5);                                        // 6: after the window
  const std::vector<rnd::Opened> opened = rnd::reads_opened(log);
  ASSERT_EQ(opened.size(), 5u);
  EXPECT_EQ(opened[1].host, "127.0.0.2");
  EXPECT_EQ(opened[1].title, "m3");
  EXPECT_EQ(opened[1].handle, h2);
  EXPECT_EQ(opened[1].line, 2u);
  EXPECT_EQ(rnd::lines_of(log), 7u);
  // The handles each host still holds open when the run ends. h4 is not among them: its session
  // ended since.
  const std::map<std::string, std::vector<std::string>> open = {{"127.0.0.1", {h1, h5}},
                                                               {"127.0.0.2", {h2, h3}}};
  const std::string journal = "+7\tclose-session\tvideo\tV2\tvideo2\tm4\t" + h3 + "\n";
  const auto unknown = rnd::unknown_to_the_server(opened, {{2, 6}}, journal, open);
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].handle, h2);
  EXPECT_TRUE(rnd::unknown_to_the_server(opened, {}, journal, open).empty()) << "no kill, no window";
}

// m0 transferred from A1 to V1, by what the catalogue lists of m0: a
// failed copy leaves nothing on V1 and writes no line of its own.
TEST(RandomTransfers, ATransferEndsWhenItsTargetIsGoneOrItsSourceRemoved) {
  const rnd::Transfer t{"m0", "A1", "V1"};
  // A copy that is neither complete nor uploading stands for one that ended invalid.
  const rnd::Copy source{"A1", "m0", true, false}, writing{"V1", "m0", false, true},
      written{"V1", "m0", true, false}, elsewhere{"A2", "m0", true, false};
  struct Case {
    const char* what;
    std::vector<rnd::Copy> copies;
    bool ended;
  } cases[] = {
      {"its copy written", {source, writing}, false},
      {"its copy ended, its source still listed", {source, written}, false},
      {"its copy ended, its source removed", {written}, true},
      {"its copy failed", {source}, true},
      {"its copy failed, another copy kept elsewhere", {source, elsewhere}, true},
      {"its copy removed after it ended, the source too", {elsewhere}, true},
      {"its copy ended invalid, its source still listed", {source, {"V1", "m0", false, false}}, false},
  };
  // In these cases a transfer has ended exactly when the list lacks A1's copy or lacks any V1
  // copy. An invalid V1 copy still counts as present.
  for (const Case& c : cases) EXPECT_EQ(rnd::transfer_ended(t, c.copies), c.ended) << c.what;
}

TEST(RandomTransfers, ACopyOntoAServerEndsTheTransfersToAndFromIt) {
  const rnd::Copy writing{"V1", "m0", false, true}, source{"A1", "m0", true, false};
  rnd::Transfers ts;
  ts.started({"m0", "A1", "V1"});
  ts.started({"m1", "A1", "V1"});
  // Tells the set what the catalogue lists of m0; m1's copies are never reported.
  ts.seen("m0", {source, writing});
  EXPECT_EQ(ts.movies(), (std::set<std::string>{"m0", "m1"}));
  // V1 held no copy of m0 when a new one was answered: the transfer's failed.
  ts.copied("m0", "V1");
  EXPECT_EQ(ts.movies(), std::set<std::string>{"m1"});
  ts.copied("m1", "V2");
  // m1 runs A1 to V1, so a copy onto V2 leaves it running.
  EXPECT_EQ(ts.movies(), std::set<std::string>{"m1"}) << "another server tells nothing";
  ts.copied("m1", "A1");
  EXPECT_TRUE(ts.running().empty()) << "its source was removed";
  ts.started({"m2", "V1", "A2"});
  ts.removed("m2");
  EXPECT_TRUE(ts.running().empty()) << "a movie removed ends its transfers";
}

}  // namespace
