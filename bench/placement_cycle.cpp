// placement_cycle.cpp -- one scheduler cycle's placements in process: 1,000
// requests over 10 video servers, with the pass's one sort per server at
// 1,000 and 10,000 copies each and the selection-sort walk at 1,000, in
// three cases (nothing fits, everything fits, half must evict). Times are
// the thread's processor time, so that other work on the machine does not
// count.
#include "literal_placement.h"
#include "placement.h"

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

constexpr int64_t MB = sched::kMegabyte;
constexpr int kServers = 10;
constexpr int64_t kMovie = 64 * MB;

enum class Case { nothing_fits, all_fits, half_evicts };

const char* name_of(Case c) {
  switch (c) {
    case Case::nothing_fits: return "nothing fits";
    case Case::all_fits: return "everything fits";
    case Case::half_evicts: return "half must evict";
  }
  return "";
}

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct World {
  std::vector<sched::ServerView> servers;
  std::vector<sched::Bandwidth> bw;
};

// Copies of movies 1 .. servers x copies; requests ask for new movies.
World world(Case c, int copies, int requests) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> spread(0.0f, 1.0f);
  World w;
  uint64_t id = 0;
  for (int s = 0; s < kServers; ++s) {
    sched::ServerView v;
    v.total_capacity = (static_cast<int64_t>(copies) + requests) * 64;
    // Everything fits: room for all requests; half: room for half of them.
    v.free_bytes = c == Case::all_fits ? requests * kMovie
                   : c == Case::half_evicts ? requests / 2 / kServers * kMovie : 0;
    for (int k = 0; k < copies; ++k) {
      sched::CopyView copy;
      copy.id = ++id;
      copy.movie = id;
      copy.size = kMovie;
      // Nothing fits: every copy is too important to give way.
      copy.priority = c == Case::nothing_fits ? 0.9f : spread(rng);
      copy.locked_in_force = k % 50 == 0;
      v.copies.push_back(copy);
    }
    w.servers.push_back(std::move(v));
    w.bw.push_back({true, 1000, 100 + 50 * s});
  }
  return w;
}

struct Result {
  double seconds = 0;
  double setup = 0;  // of it, making the pass (the sorts)
  long placed = 0, evicted = 0;
  uint64_t trace = 1469598103934665603ULL;  // the choices, to compare runs
};

template <typename Pass>
Result cycle(Case c, int copies, int requests) {
  World w = world(c, copies, requests);
  const double start = cpu_seconds();
  Pass pass(std::move(w.servers), {0.2f, 0.2f});
  Result r;
  r.setup = cpu_seconds() - start;
  for (int i = 0; i < requests; ++i) {
    const uint64_t movie = 1000000000ULL + static_cast<uint64_t>(i);
    const sched::Placement p = pass.choose(movie, kMovie, 0.5f, w.bw);
    r.trace = (r.trace ^ static_cast<uint64_t>(p.server + 1)) * 1099511628211ULL;
    for (uint64_t gone : p.evicted) r.trace = (r.trace ^ gone) * 1099511628211ULL;
    r.evicted += static_cast<long>(p.evicted.size());
    if (p.server >= 0) {
      ++r.placed;
      pass.add_download(static_cast<size_t>(p.server), movie, kMovie);
    }
  }
  r.seconds = cpu_seconds() - start;
  return r;
}

void row(const char* what, int copies, const Result& r) {
  std::printf("  %-20s %6d copies/server %11.3f ms (setup %8.3f ms)  placed %4ld  evicted %4ld\n",
              what, copies, r.seconds * 1000, r.setup * 1000, r.placed, r.evicted);
}

}  // namespace

int main() {
  const char* env = std::getenv("PLACEMENT_BENCH_REQUESTS");
  const int requests = env ? std::atoi(env) : 1000;
  std::printf("One placement cycle: %d requests x %d video servers\n", requests, kServers);
  for (Case c : {Case::nothing_fits, Case::all_fits, Case::half_evicts}) {
    std::printf("%s\n", name_of(c));
    const Result small = cycle<sched::PlacementPass>(c, 1000, requests);
    const Result large = cycle<sched::PlacementPass>(c, 10000, requests);
    const char* skip = std::getenv("PLACEMENT_BENCH_NO_WALK");
    const Result walk = skip && *skip ? Result{} : cycle<literal::Pass>(c, 1000, requests);
    row("one sort per pass", 1000, small);
    row("one sort per pass", 10000, large);
    row("selection-sort walk", 1000, walk);
    std::printf("  at 1000 copies: %.0fx faster, same choices: %s\n", walk.seconds / small.seconds,
                small.trace == walk.trace ? "yes" : "NO");
  }
  return 0;
}
