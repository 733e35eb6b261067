// placement.cpp -- the placement score, the room walk and eviction, over one
// sort per server per pass.
#include "placement.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sched {

// Index of the largest capacity, earliest among ties, -1 for none: {5, 9, 9} gives 1.
int less_loaded_server(const std::vector<int64_t>& current_capacities) {
  int best = -1;
  for (size_t i = 0; i < current_capacities.size(); ++i)
    if (best < 0 || current_capacities[i] > current_capacities[static_cast<size_t>(best)])
      best = static_cast<int>(i);
  return best;
}

PlacementPass::PlacementPass(std::vector<ServerView> servers, PlacementParams params)
    : servers_(servers.size()), params_(params) {
  // servers_ is sized first so each view is built in place at its own index, the index reset and
  // the queries use.
  for (size_t i = 0; i < servers.size(); ++i) build(servers_[i], std::move(servers[i]));
}

void PlacementPass::reset(size_t server, ServerView view) {
  servers_[server] = Server{};
  build(servers_[server], std::move(view));
}

// Copies sorted by ascending priority with prefix sums over them, so room and the scores need no
// walk: weight sums priority times size, freed the sizes of evictable copies, weight_ev and
// count_ev the same for evictable copies only.
void PlacementPass::build(Server& s, ServerView view) {
  s.sorted.reserve(view.copies.size());
  s.movies.reserve(view.copies.size());
  for (const CopyView& c : view.copies) {
    // A priority that is no number would break the order; none is ever saved.
    const float priority = std::isfinite(c.priority) ? c.priority : 0.0f;
    // A copy locked in force, uploading or busy stays: the walk passes over it but it frees
    // nothing.
    s.sorted.push_back({c.id, c.movie, c.size, priority, c.locked_in_force || c.uploading || c.busy});
    ++s.movies[c.movie];
  }
  // Equal priorities keep the server's list order.
  std::stable_sort(s.sorted.begin(), s.sorted.end(),
                   [](const Entry& a, const Entry& b) { return a.priority < b.priority; });
  const size_t n = s.sorted.size();
  // Index 0 holds 0, so any sum over sorted[a..b) is arr[b] - arr[a]; sizes 10 (staying) then 20
  // give freed {0, 0, 20}.
  s.freed.assign(n + 1, 0);
  s.weight.assign(n + 1, 0.0);
  s.weight_ev.assign(n + 1, 0.0);
  s.count_ev.assign(n + 1, 0);
  for (size_t j = 0; j < n; ++j) {
    const Entry& e = s.sorted[j];
    const double w = static_cast<double>(e.priority) * static_cast<double>(e.size);
    s.weight[j + 1] = s.weight[j] + w;
    s.freed[j + 1] = s.freed[j] + (e.stays ? 0 : e.size);
    s.weight_ev[j + 1] = s.weight_ev[j] + (e.stays ? 0.0 : w);
    s.count_ev[j + 1] = s.count_ev[j] + (e.stays ? 0 : 1);
  }
  s.free = view.free_bytes;
  view.copies.clear();
  s.view = std::move(view);
}

bool PlacementPass::eligible(const Server& s) const {
  return s.view.attached && s.view.valid && s.view.total_capacity > 0;
}

bool PlacementPass::holds(size_t server, uint64_t movie) const {
  const Server& s = servers_[server];
  auto it = s.movies.find(movie);
  return it != s.movies.end() && it->second > 0;
}

int64_t PlacementPass::free_bytes(size_t server) const { return servers_[server].free; }

size_t PlacementPass::copies(size_t server) const {
  const Server& s = servers_[server];
  // All copies, less those evicted below cut, plus planned downloads: 5 sorted, 2 evicted, 1 added
  // gives 4.
  return s.sorted.size() - s.count_ev[s.cut] + s.added;
}

// 0 when free space suffices, -1 when it cannot be made, else the stop such that evicting
// sorted[cut..stop) frees enough. With free 5, size 30, cut 0, freed {0, 10, 20, 40} all below the
// limit, the target is 25 and the stop 3.
long PlacementPass::room(const Server& s, int64_t size, float prio) const {
  if (s.free >= size) return 0;
  // The walk ends at the first copy (evicted ones are gone) whose priority
  // reaches the limit; below it only evictable copies not yet evicted free
  // space, so the stop is the first position whose running sum covers size.
  const float limit = prio - params_.threshold;
  const size_t end = static_cast<size_t>(
      std::lower_bound(s.sorted.begin(), s.sorted.end(), limit,
                       [](const Entry& e, float v) { return e.priority < v; }) -
      s.sorted.begin());
  if (end <= s.cut) return -1;
  // The sum is widened so freed plus size cannot overflow 64 bits.
  const __int128 target = static_cast<__int128>(s.freed[s.cut]) + size - s.free;
  if (static_cast<__int128>(s.freed[end]) < target) return -1;
  const auto first = s.freed.begin() + static_cast<long>(s.cut) + 1;
  const auto stop = std::lower_bound(first, s.freed.begin() + static_cast<long>(end) + 1, target,
                                     [](int64_t f, __int128 t) { return f < t; });
  return static_cast<long>(stop - s.freed.begin());
}

// Evictable copies in [cut, stop) are gone from the per-movie counts, so holds sees them; cut only
// moves forward, so no copy is evicted twice.
std::vector<uint64_t> PlacementPass::evict(Server& s, size_t stop) {
  std::vector<uint64_t> gone;
  for (size_t j = s.cut; j < stop; ++j) {
    const Entry& e = s.sorted[j];
    if (e.stays) continue;
    gone.push_back(e.id);
    if (--s.movies[e.movie] == 0) s.movies.erase(e.movie);
  }
  if (stop > s.cut) {
    s.free += s.freed[stop] - s.freed[s.cut];
    s.cut = stop;
  }
  return gone;
}

// Lowest score wins among eligible servers with bandwidth known and positive; the chosen server's
// evictions are applied to the pass, so later requests see its new free space and counts.
Placement PlacementPass::choose(uint64_t movie, int64_t size, float prio,
                                const std::vector<Bandwidth>& bw) {
  int best = -1;
  double best_score = 0;
  for (size_t i = 0; i < servers_.size(); ++i) {
    const Server& s = servers_[i];
    if (!eligible(s) || i >= bw.size() || !bw[i].ok || bw[i].total <= 0) continue;
    const double total_bytes = static_cast<double>(s.view.total_capacity) * kMegabyte;
    const size_t n = s.sorted.size();
    double score = 0;
    if (holds(i, movie)) {
      // The weight of all copies less those already evicted, per byte of capacity.
      score = (s.weight[n] - s.weight_ev[s.cut]) / total_bytes;
      // Past 1 the base becomes 1 before the bonus: with bonus 0.2, 0.9 gives 1.2 and 0.5 gives
      // 0.7.
      if (score + params_.already_stored_bonus > 1.0) score = 1.0;
      score += params_.already_stored_bonus;
      // Whole uses of the bandwidth: below full use the server scores 0.
      score *= static_cast<double>(bw[i].current / bw[i].total);
    } else {
      if (copies(i) == 0) {
        // An empty server that fits is returned at once, whatever the servers before it scored.
        if (size <= s.free) return {static_cast<int>(i), {}};
        continue;
      }
      const long k = room(s, size, prio);
      if (k < 0) continue;
      const size_t stop = static_cast<size_t>(k);
      // With stop 0 nothing goes and kept is all weight less earlier evictions; with stop past cut
      // it is the weight of the copies from stop up.
      const double kept = (s.weight[n] - s.weight[stop]) -
                          (s.weight_ev[s.cut] - s.weight_ev[std::min(stop, s.cut)]);
      score = kept / total_bytes + static_cast<double>(prio) * static_cast<double>(size) / total_bytes;
      score *= static_cast<double>(bw[i].current) / static_cast<double>(bw[i].total);
    }
    // Among equal scores the earliest server stays.
    if (best < 0 || score < best_score) {
      best = static_cast<int>(i);
      best_score = score;
    }
  }
  if (best < 0) return {};
  Placement out{best, {}};
  Server& s = servers_[static_cast<size_t>(best)];
  if (!holds(static_cast<size_t>(best), movie))
    out.evicted = evict(s, static_cast<size_t>(room(s, size, prio)));
  return out;
}

// The same test for one named server, without scoring or bandwidth; holding the movie is accepted
// with no room needed.
Placement PlacementPass::check(size_t server, uint64_t movie, int64_t size, float prio) {
  if (server >= servers_.size() || !eligible(servers_[server])) return {};
  Server& s = servers_[server];
  if (holds(server, movie)) return {static_cast<int>(server), {}};
  if (copies(server) == 0) {
    if (size <= s.free) return {static_cast<int>(server), {}};
    return {};
  }
  const long k = room(s, size, prio);
  if (k < 0) return {};
  return {static_cast<int>(server), evict(s, static_cast<size_t>(k))};
}

// A planned copy counts for holds and copies, and its size comes off free space.
void PlacementPass::add_download(size_t server, uint64_t movie, int64_t size) {
  Server& s = servers_[server];
  ++s.added;
  ++s.movies[movie];
  s.free -= size;
}

// A request already on a server is on it when present, lost when not fixed, else checked there
// (unsized or no index: refused); otherwise, only when sized, chosen across all servers.
RequestChoice choose_for(PlacementPass& pass, const RequestView& r,
                         const std::vector<Bandwidth>& bw) {
  if (r.has_server) {
    if (r.present) return {Verdict::on_server, {}};
    if (!r.fixed) return {Verdict::choice_lost, {}};
    Placement p;
    if (r.server >= 0 && r.sized)
      p = pass.check(static_cast<size_t>(r.server), r.movie, r.size, r.prio);
    if (p.server < 0) return {Verdict::fixed_refused, {}};
    return {Verdict::fixed_taken, std::move(p)};
  }
  Placement p;
  if (r.sized) p = pass.choose(r.movie, r.size, r.prio, bw);
  if (p.server < 0) return {Verdict::none, {}};
  return {Verdict::chosen, std::move(p)};
}

}  // namespace sched
