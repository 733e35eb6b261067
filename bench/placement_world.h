// placement_world.h -- what the scheduler benchmarks share: video servers
// full of copies in three cases (nothing fits, everything fits, half must
// evict), some of them the last copies of their movies, the thread's
// processor time, and one placement cycle of new movies through a pass of
// either kind.
#pragma once

#include "placement.h"

#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

namespace bench {

constexpr int64_t MB = sched::kMegabyte;
constexpr int kServers = 10;
constexpr int64_t kMovie = 64 * MB;

enum class Case { nothing_fits, all_fits, half_evicts };

inline const char* name_of(Case c) {
  switch (c) {
    case Case::nothing_fits: return "nothing fits";
    case Case::all_fits: return "everything fits";
    case Case::half_evicts: return "half must evict";
  }
  return "";
}

inline double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// What keeps copy k of a server: of every ten copies, one is its movie's
// only copy, and one has a twin on the neighbouring server (0 with 1, 2
// with 3, ...), its movie's only other copy; the rest have archive copies.
struct Kept {
  uint64_t movie;
  bool unarchived;
};
inline Kept kept(int server, int k, int copies, uint64_t id) {
  constexpr uint64_t kTwins = 2000000000ULL;
  if (k % 10 == 3) return {id, true};
  if (k % 10 == 7)
    return {kTwins + static_cast<uint64_t>(server / 2) * static_cast<uint64_t>(copies) +
                static_cast<uint64_t>(k),
            true};
  return {id, false};
}

struct World {
  std::vector<sched::ServerView> servers;
  std::vector<sched::Bandwidth> bw;
};

// Copies of movies 1 .. servers x copies; requests ask for new movies.
inline World world(Case c, int copies, int requests) {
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
      const Kept keep = kept(s, k, copies, id);
      copy.movie = keep.movie;
      if (keep.unarchived)
        v.unarchived.push_back({static_cast<uint32_t>(v.copies.size()), keep.movie});
      copy.size = kMovie;
      // Nothing fits: every copy is too important to give way.
      copy.priority = c == Case::nothing_fits ? 0.9f : spread(rng);
      copy.locked_in_force = k % 50 == 0;
      copy.confirmed = true;  // its server said it holds it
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

}  // namespace bench
