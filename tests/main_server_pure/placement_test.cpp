// Placement and eviction: hand-scored cases over servers with different
// bandwidths, capacities and copies, then whole passes against the walk as
// first designed.
#include "literal_placement.h"
#include "placement.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using sched::Bandwidth;
using sched::CopyView;
using sched::kMegabyte;
using sched::PlacementParams;
using sched::ServerView;

constexpr int64_t MB = kMegabyte;

CopyView copy(uint64_t id, uint64_t movie, int64_t megabytes, float priority) {
  CopyView c;
  c.id = id;
  c.movie = movie;
  c.size = megabytes * MB;
  c.priority = priority;
  c.confirmed = true;
  return c;
}

CopyView locked(CopyView c) {
  c.locked_in_force = true;
  return c;
}

CopyView uploading(CopyView c) {
  c.uploading = true;
  return c;
}

CopyView busy(CopyView c) {
  c.busy = true;
  return c;
}

// A copy and the movies it holds that have no archive copy.
struct Copy {
  Copy(CopyView c, std::vector<uint64_t> movies = {}) : view(c), unarchived(std::move(movies)) {}
  CopyView view;
  std::vector<uint64_t> unarchived;
};

// A copy whose record holds these movies with no archive copy (its own
// movie, or other names that share the record).
Copy unarchived(CopyView c, std::vector<uint64_t> movies) { return {c, std::move(movies)}; }
Copy unarchived(CopyView c) { return {c, {c.movie}}; }

ServerView server(int64_t total_mb, int64_t free_mb, std::vector<Copy> copies) {
  ServerView v;
  v.total_capacity = total_mb;
  v.free_bytes = free_mb * MB;
  for (const Copy& c : copies) {
    for (uint64_t m : c.unarchived)
      v.unarchived.push_back({static_cast<uint32_t>(v.copies.size()), m});
    v.copies.push_back(c.view);
  }
  return v;
}

// The servers the cases pick from, by letter, with their bandwidths. Scores
// are exact in binary, so each expectation is computed by hand.
struct Pool {
  ServerView view;
  Bandwidth bw;
};

std::map<char, Pool> pool() {
  ServerView invalid = server(64, 64, {}), detached = server(64, 64, {});
  invalid.valid = false;
  detached.attached = false;
  // A server full of the other copy of movie 50 (and of 54), which cannot
  // give way to any request of these cases, in each state that makes it no
  // second home.
  auto keeper = [](std::vector<uint64_t> movies, void (*change)(ServerView&)) {
    std::vector<Copy> copies;
    for (uint64_t m : movies)
      copies.push_back(unarchived(copy(100 + m, m, 64 / static_cast<int64_t>(movies.size()), 0.75f)));
    ServerView v = server(64, 0, copies);
    change(v);
    return Pool{v, {true, 100, 0}};
  };
  return {
      // A: half its bandwidth in use.
      {'A', {server(128, 16, {copy(11, 1, 32, 0.125f), copy(12, 2, 32, 0.25f),
                              copy(13, 3, 32, 0.75f)}),
             {true, 100, 50}}},
      // B: full use; its two lowest copies tie, the first one locked.
      {'B', {server(256, 64, {locked(copy(21, 4, 64, 0.125f)), copy(22, 5, 64, 0.125f),
                              copy(23, 1, 64, 0.75f)}),
             {true, 100, 100}}},
      // C: full, and its only copy is still being written.
      {'C', {server(64, 0, {uploading(copy(31, 6, 64, 0.0f))}), {true, 100, 0}}},
      // D: nothing stored.
      {'D', {server(64, 64, {}), {true, 100, 90}}},
      // Servers that are never a target.
      {'E', {invalid, {true, 100, 0}}},
      {'F', {detached, {true, 100, 0}}},
      {'G', {server(0, 64, {}), {true, 100, 0}}},
      {'H', {server(64, 64, {}), {false, 0, 0}}},
      {'I', {server(64, 64, {}), {true, 0, 0}}},
      // J: a busy and an uploading copy below a free one.
      {'J', {server(64, 0, {busy(copy(41, 17, 32, 0.0f)), uploading(copy(42, 18, 16, 0.0f)),
                            copy(43, 19, 16, 0.125f)}),
             {true, 100, 0}}},
      // K: the lowest copy is movie 50's, which has no archive copy.
      {'K', {server(128, 32, {unarchived(copy(51, 50, 32, 0.0f)), copy(52, 51, 32, 0.125f),
                              copy(53, 52, 32, 0.75f)}),
             {true, 100, 50}}},
      // L-P, T: movie 50's other copy, complete (L), or no home: uploading
      // (M), on an invalid server (N), one not attached (O), one whose
      // server did not say in this pass that it holds it (T), or marked
      // invalid (P).
      {'L', keeper({50}, [](ServerView&) {})},
      {'M', keeper({50}, [](ServerView& v) { v.copies[0].uploading = true; })},
      {'N', keeper({50}, [](ServerView& v) { v.valid = false; })},
      {'O', keeper({50}, [](ServerView& v) { v.attached = false; })},
      {'P', keeper({50}, [](ServerView& v) { v.copies[0].invalid = true; })},
      {'T', keeper({50}, [](ServerView& v) { v.copies[0].confirmed = false; })},
      // Q: two records of movie 50 on one server, under a copy that may go.
      {'Q', {server(128, 0, {unarchived(copy(71, 50, 32, 0.0f)), unarchived(copy(72, 50, 32, 0.0625f)),
                             copy(73, 51, 64, 0.125f)}),
             {true, 100, 50}}},
      // R: a record of movie 53 (archived) that movie 54 (not archived)
      // shares, and S: movie 54's own copy elsewhere.
      {'R', {server(128, 32, {unarchived(copy(81, 53, 32, 0.0f), {54}), copy(82, 51, 32, 0.125f)}), {true, 100, 50}}},
      {'S', keeper({54}, [](ServerView&) {})},
  };
}

struct Request {
  uint64_t movie;
  int64_t megabytes;
  float prio;
};

TEST(Placement, ChoosesByScoreAndEvictsTheLowestCopies) {
  struct Case {
    const char* what;
    std::string servers;
    Request r;
    char chosen;  // '-': none
    std::vector<uint64_t> evicted;
  };
  const Case cases[] = {
      // A holds it and uses less than its whole bandwidth: score 0.
      {"held, below full bandwidth", "ABC", {1, 8, 0.5f}, 'A', {}},
      // Held by B only (full use): 64/256 + bonus = 0.5; A: (24 + 8)/128 +
      // 0.5 x 48/128 = 0.4375, x 0.5 = 0.21875 with a1 evicted.
      {"room on A is cheaper than B holding it", "AB", {4, 48, 0.5f}, 'A', {11}},
      // A: 0.21875 after evicting a1; B: 64/256 + 0.09375 = 0.34375 with no eviction.
      {"the lower score wins", "BA", {7, 48, 0.5f}, 'A', {11}},
      // A stops at a2 (0.25 = 0.5 - 0.25); B skips its locked copy and frees b2.
      {"a copy at the limit stops the walk", "AB", {7, 80, 0.5f}, 'B', {22}},
      // prio 0.625: A frees a1 and a2: 24/128 + 0.390625 = 0.578125, x 0.5.
      {"a higher priority reaches further", "BA", {7, 80, 0.625f}, 'A', {11, 12}},
      {"nothing can give way", "C", {7, 8, 0.5f}, '-', {}},
      // D has no copies: taken at once, though A scored lower before it.
      {"the first empty server where it fits", "ADB", {7, 48, 0.5f}, 'D', {}},
      {"an empty server too small is skipped", "DB", {7, 80, 0.5f}, 'B', {22}},
      {"invalid, detached, no capacity, no bandwidth figures", "EFGHID", {7, 8, 0.5f}, 'D', {}},
      {"only servers that are never a target", "EFGHI", {7, 8, 0.5f}, '-', {}},
      // J frees only its last copy: the busy and uploading ones stay.
      {"busy and uploading copies stay", "J", {7, 16, 0.5f}, 'J', {43}},
      {"busy and uploading copies free nothing", "J", {7, 32, 0.5f}, '-', {}},
      // Equal scores: the earlier server stays chosen.
      {"a tie goes to the earlier server", "DD", {1, 8, 0.5f}, 'D', {}},
  };
  const std::map<char, Pool> servers = pool();
  PlacementParams params{0.25f, 0.25f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ServerView> views;
    std::vector<Bandwidth> bw;
    for (char letter : c.servers) {
      views.push_back(servers.at(letter).view);
      bw.push_back(servers.at(letter).bw);
    }
    sched::PlacementPass pass(views, params);
    literal::Pass walk(views, params);
    const sched::Placement got = pass.choose(c.r.movie, c.r.megabytes * MB, c.r.prio, bw);
    const sched::Placement want = walk.choose(c.r.movie, c.r.megabytes * MB, c.r.prio, bw);
    const char chosen = got.server < 0 ? '-' : c.servers[static_cast<size_t>(got.server)];
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(got.evicted, c.evicted);
    EXPECT_EQ(want.server, got.server);
    EXPECT_EQ(want.evicted, got.evicted);
  }
}

// A copy gives way only when each movie it holds keeps a complete copy
// elsewhere: on an archive server, or on another video server that is
// attached and valid, a copy its server said in this pass that it holds. A
// copy that may not go is passed over like one whose lock is in force: its
// space does not count.
TEST(Placement, ACopyGivesWayOnlyWhereItsMoviesKeepAnotherCopy) {
  struct Case {
    const char* what;
    std::string servers;
    Request r;
    char chosen;  // '-': none
    std::vector<uint64_t> evicted;
  };
  const Case cases[] = {
      {"a last copy is passed over, the next one gives way", "K", {7, 64, 0.5f}, 'K', {52}},
      {"a last copy's space does not count", "K", {7, 96, 0.5f}, '-', {}},
      {"another video server keeps a complete copy", "KL", {7, 64, 0.5f}, 'K', {51}},
      {"the other copy is still being written", "KM", {7, 64, 0.5f}, 'K', {52}},
      {"the other copy is on an invalid server", "KN", {7, 64, 0.5f}, 'K', {52}},
      {"the other copy is on a server not attached", "KO", {7, 64, 0.5f}, 'K', {52}},
      {"the other copy's server did not answer", "KT", {7, 64, 0.5f}, 'K', {52}},
      {"the other copy is marked invalid", "KP", {7, 64, 0.5f}, 'K', {52}},
      {"two records on one server are one copy", "Q", {7, 64, 0.5f}, 'Q', {73}},
      {"both records go where another server keeps one", "QL", {7, 64, 0.5f}, 'Q', {71, 72}},
      {"a name that shares the record has no other copy", "R", {7, 64, 0.5f}, 'R', {82}},
      {"a name that shares the record has one elsewhere", "RS", {7, 64, 0.5f}, 'R', {81}},
  };
  const std::map<char, Pool> servers = pool();
  PlacementParams params{0.25f, 0.25f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ServerView> views;
    std::vector<Bandwidth> bw;
    for (char letter : c.servers) {
      views.push_back(servers.at(letter).view);
      bw.push_back(servers.at(letter).bw);
    }
    sched::PlacementPass pass(views, params);
    literal::Pass walk(views, params);
    const sched::Placement got = pass.choose(c.r.movie, c.r.megabytes * MB, c.r.prio, bw);
    const sched::Placement want = walk.choose(c.r.movie, c.r.megabytes * MB, c.r.prio, bw);
    const char chosen = got.server < 0 ? '-' : c.servers[static_cast<size_t>(got.server)];
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(got.evicted, c.evicted);
    EXPECT_EQ(want.server, got.server);
    EXPECT_EQ(want.evicted, got.evicted);
    // The named server makes the same room.
    sched::PlacementPass named(views, params);
    EXPECT_EQ(named.check(0, c.r.movie, c.r.megabytes * MB, c.r.prio).evicted, c.evicted);
  }
}

// Movie 50 has two copies and no archive copy: once one of them gave way
// in a pass, the other is its last and stays for the rest of the pass.
TEST(Placement, APassKeepsTheLastOfTwoCopies) {
  const std::vector<ServerView> views{
      server(64, 0, {unarchived(copy(1, 50, 32, 0.0f)), copy(2, 51, 32, 0.125f)}),
      server(64, 0, {unarchived(copy(3, 50, 32, 0.0f)), copy(4, 52, 32, 0.125f)})};
  const PlacementParams params{0.25f, 0.25f};
  sched::PlacementPass pass(views, params);
  literal::Pass walk(views, params);
  for (auto [server, evicted] : {std::pair<size_t, uint64_t>{0, 1}, {1, 4}}) {
    SCOPED_TRACE(server);
    const sched::Placement got = pass.check(server, 7 + server, 32 * MB, 0.5f);
    EXPECT_EQ(got.evicted, std::vector<uint64_t>{evicted});
    EXPECT_EQ(walk.check(server, 7 + server, 32 * MB, 0.5f).evicted, got.evicted);
  }
  // Nothing more may go on the second server: its free 32 MB is all the
  // room there is.
  EXPECT_LT(pass.check(1, 9, 64 * MB, 0.5f).server, 0);
  EXPECT_LT(walk.check(1, 9, 64 * MB, 0.5f).server, 0);
  // The second server described anew: its copy of movie 50 is still the last.
  pass.reset(1, views[1]);
  EXPECT_EQ(pass.check(1, 9, 32 * MB, 0.5f).evicted, std::vector<uint64_t>{4});
}

TEST(Placement, ANamedServerTakesTheMovieOrRefuses) {
  struct Case {
    const char* what;
    char server;
    Request r;
    bool takes;
    std::vector<uint64_t> evicted;
  };
  const Case cases[] = {
      {"it holds the movie", 'A', {3, 500, 0.0f}, true, {}},
      {"room made", 'A', {7, 48, 0.5f}, true, {11}},
      {"no room", 'C', {7, 8, 0.5f}, false, {}},
      {"nothing stored, it fits", 'D', {7, 64, 0.0f}, true, {}},
      {"nothing stored, too small", 'D', {7, 65, 0.0f}, false, {}},
      {"invalid", 'E', {7, 8, 0.5f}, false, {}},
      {"not attached", 'F', {7, 8, 0.5f}, false, {}},
  };
  const std::map<char, Pool> servers = pool();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sched::PlacementPass pass({servers.at(c.server).view}, {0.25f, 0.25f});
    const sched::Placement got = pass.check(0, c.r.movie, c.r.megabytes * MB, c.r.prio);
    EXPECT_EQ(got.server == 0, c.takes);
    EXPECT_EQ(got.evicted, c.evicted);
  }
}

// A request for a movie of that many megabytes (-1: its description gives
// no size), with no server yet.
sched::RequestView wanted(uint64_t movie, int64_t megabytes, float prio) {
  sched::RequestView r;
  r.movie = movie;
  r.sized = megabytes >= 0;
  r.size = megabytes * MB;
  r.prio = prio;
  return r;
}

// The same request with a server (an index into the case's servers, -1 for
// one no longer registered), named by its requester or chosen by a pass.
sched::RequestView on(long server, bool fixed, bool present, sched::RequestView r) {
  r.has_server = true;
  r.server = server;
  r.fixed = fixed;
  r.present = present;
  return r;
}

// The choice for one request, from what it already has: a copy on its
// server, a server its requester named, a pass's choice whose copy is gone,
// or no server yet. Only the two verdicts that place it make room.
TEST(Placement, OneRequestsChoiceFollowsWhatItHas) {
  using sched::Verdict;
  constexpr bool named = true, by_pass = false, present = true, absent = false;
  struct Case {
    const char* what;
    std::string servers;
    sched::RequestView r;
    Verdict verdict;
    char chosen;  // '-': none
    std::vector<uint64_t> evicted;
  };
  const Case cases[] = {
      {"its copy is on its server", "AB", on(1, by_pass, present, wanted(7, 48, 0.5f)),
       Verdict::on_server, '-', {}},
      {"its copy is on its named server", "AB", on(0, named, present, wanted(7, 48, 0.5f)),
       Verdict::on_server, '-', {}},
      {"a pass's choice whose copy is gone", "AB", on(0, by_pass, absent, wanted(7, 48, 0.5f)),
       Verdict::choice_lost, '-', {}},
      {"a pass's choice on a server no longer registered", "A",
       on(-1, by_pass, absent, wanted(7, 48, 0.5f)), Verdict::choice_lost, '-', {}},
      {"a named server makes room", "BA", on(1, named, absent, wanted(7, 48, 0.5f)),
       Verdict::fixed_taken, 'A', {11}},
      // The pass sees the movie on A (its record's first movie): no room needed.
      {"a named server the pass sees holding it", "A", on(0, named, absent, wanted(1, 500, 0.5f)),
       Verdict::fixed_taken, 'A', {}},
      {"a named server with no room", "AC", on(1, named, absent, wanted(7, 8, 0.5f)),
       Verdict::fixed_refused, '-', {}},
      {"a named server that is invalid", "AE", on(1, named, absent, wanted(7, 8, 0.5f)),
       Verdict::fixed_refused, '-', {}},
      {"a named server no longer registered", "A", on(-1, named, absent, wanted(7, 8, 0.5f)),
       Verdict::fixed_refused, '-', {}},
      {"a named server, a movie with no size", "A", on(0, named, absent, wanted(7, -1, 0.5f)),
       Verdict::fixed_refused, '-', {}},
      // A: 0.21875 after evicting a1; B: 64/256 + 0.09375 = 0.34375.
      {"no server yet: the lowest score", "BA", wanted(7, 48, 0.5f), Verdict::chosen, 'A', {11}},
      {"no server yet: the first empty one where it fits", "ADB", wanted(7, 48, 0.5f),
       Verdict::chosen, 'D', {}},
      {"no server yet: one that holds it", "CA", wanted(3, 500, 0.5f), Verdict::chosen, 'A', {}},
      {"no server yet, a movie with no size", "AD", wanted(7, -1, 0.5f), Verdict::none, '-', {}},
      {"no server yet, nothing can give way", "C", wanted(7, 8, 0.5f), Verdict::none, '-', {}},
  };
  const std::map<char, Pool> servers = pool();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ServerView> views;
    std::vector<Bandwidth> bw;
    for (char letter : c.servers) {
      views.push_back(servers.at(letter).view);
      bw.push_back(servers.at(letter).bw);
    }
    sched::PlacementPass pass(views, {0.25f, 0.25f});
    const sched::RequestChoice got = sched::choose_for(pass, c.r, bw);
    EXPECT_EQ(got.verdict, c.verdict);
    const char chosen =
        got.placement.server < 0 ? '-' : c.servers[static_cast<size_t>(got.placement.server)];
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(got.placement.evicted, c.evicted);
    if (c.chosen == '-') {  // nothing placed: no room made anywhere
      for (size_t i = 0; i < views.size(); ++i) EXPECT_EQ(pass.free_bytes(i), views[i].free_bytes);
    }
  }
}

// Later requests of a pass see what earlier ones evicted and started.
TEST(Placement, APassRemembersItsEvictionsAndDownloads) {
  const std::map<char, Pool> servers = pool();
  sched::PlacementPass pass({servers.at('A').view}, {0.25f, 0.25f});
  const std::vector<Bandwidth> bw{servers.at('A').bw};
  EXPECT_EQ(pass.choose(7, 48 * MB, 0.5f, bw).evicted, std::vector<uint64_t>{11});
  EXPECT_FALSE(pass.holds(0, 1));
  EXPECT_EQ(pass.free_bytes(0), 48 * MB);
  pass.add_download(0, 7, 48 * MB);
  EXPECT_TRUE(pass.holds(0, 7));
  EXPECT_EQ(pass.free_bytes(0), 0);
  EXPECT_EQ(pass.copies(0), 3u);
  // Now held (and below full bandwidth): chosen without a further eviction.
  const sched::Placement again = pass.choose(7, 48 * MB, 0.5f, bw);
  EXPECT_EQ(again.server, 0);
  EXPECT_TRUE(again.evicted.empty());
  // a2 (0.25) is below the limit of 0.75 - 0.25: it goes, a3 stops the walk.
  EXPECT_EQ(pass.check(0, 8, 32 * MB, 0.75f).evicted, std::vector<uint64_t>{12});
  EXPECT_TRUE(pass.check(0, 9, 33 * MB, 0.75f).server < 0);
  // A new description of the server starts over from its records.
  pass.reset(0, servers.at('A').view);
  EXPECT_TRUE(pass.holds(0, 1));
  EXPECT_EQ(pass.free_bytes(0), 16 * MB);
}

// Whole passes of random requests over random servers (many ties, locked,
// busy and uploading copies) give what the walk as first designed gives.
TEST(Placement, PassesAgreeWithTheDesignedWalk) {
  std::mt19937 rng(20261215);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const PlacementParams params{0.25f, 0.25f};
  for (int round = 0; round < 300; ++round) {
    std::vector<ServerView> views;
    std::vector<Bandwidth> bw;
    uint64_t id = 0;
    const int servers = 1 + pick(6);
    for (int s = 0; s < servers; ++s) {
      ServerView v = server(int64_t{1} << (4 + pick(5)), pick(64), {});
      v.valid = pick(10) != 0;
      v.attached = pick(12) != 0;
      const bool answered = pick(10) != 0;
      for (int k = pick(4) == 0 ? 0 : pick(30); k > 0; --k) {
        CopyView c = copy(++id, static_cast<uint64_t>(pick(40)), pick(32),
                          static_cast<float>(pick(8)) / 8.0f);
        c.locked_in_force = pick(8) == 0;
        c.uploading = pick(12) == 0;
        c.busy = pick(12) == 0;
        c.invalid = pick(20) == 0;
        c.confirmed = answered && pick(10) != 0;
        // Movies below 16 have no archive copy; some records are shared
        // with a second name.
        const auto at = static_cast<uint32_t>(v.copies.size());
        if (c.movie < 16) v.unarchived.push_back({at, c.movie});
        const uint64_t also = static_cast<uint64_t>(pick(60));
        if (also < 16 && also != c.movie && pick(4) == 0) v.unarchived.push_back({at, also});
        v.copies.push_back(c);
      }
      views.push_back(v);
      bw.push_back({pick(10) != 0, pick(4) * 50, pick(5) * 50});
    }
    sched::PlacementPass pass(views, params);
    literal::Pass walk(views, params);
    for (int r = 0; r < 20; ++r) {
      const uint64_t movie = static_cast<uint64_t>(pick(45));
      const int64_t size = pick(80) * MB;
      const float prio = static_cast<float>(pick(9)) / 8.0f;
      const bool named = pick(4) == 0;
      const size_t target = static_cast<size_t>(pick(servers));
      const sched::Placement got =
          named ? pass.check(target, movie, size, prio) : pass.choose(movie, size, prio, bw);
      const sched::Placement want =
          named ? walk.check(target, movie, size, prio) : walk.choose(movie, size, prio, bw);
      ASSERT_EQ(got.server, want.server) << "round " << round << " request " << r;
      ASSERT_EQ(got.evicted, want.evicted) << "round " << round << " request " << r;
      if (got.server >= 0 && !pass.holds(static_cast<size_t>(got.server), movie)) {
        pass.add_download(static_cast<size_t>(got.server), movie, size);
        walk.add_download(static_cast<size_t>(got.server), movie, size);
      }
    }
  }
}

TEST(Placement, TheLessLoadedServerHasTheMostRoom) {
  EXPECT_EQ(sched::less_loaded_server({}), -1);
  EXPECT_EQ(sched::less_loaded_server({5, 9, 9, 2}), 1);
  EXPECT_EQ(sched::less_loaded_server({-3, -1}), 1);
}

}  // namespace
