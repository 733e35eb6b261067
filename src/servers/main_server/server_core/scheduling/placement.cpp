// placement.cpp -- the placement score, the room walk and eviction, over one
// sort per server per pass.
#include "placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace sched {

void MovieCounts::reserve(size_t n) {
  size_t capacity = 16;
  while (capacity < n + n / 3 + 1) capacity *= 2;
  if (capacity <= keys_.size()) return;
  std::vector<uint64_t> keys = std::move(keys_);
  std::vector<uint32_t> counts = std::move(counts_);
  keys_.assign(capacity, 0);
  counts_.assign(capacity, kEmpty);
  for (size_t k = 0; k < keys.size(); ++k)
    if (counts[k] != kEmpty) {
      const size_t at = slot(keys[k]);
      keys_[at] = keys[k];
      counts_[at] = counts[k];
    }
}

size_t MovieCounts::slot(uint64_t movie) const {
  const size_t mask = keys_.size() - 1;
  // Fibonacci hashing spreads both small numbers and aligned addresses.
  size_t at = static_cast<size_t>((movie * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
  while (counts_[at] != kEmpty && keys_[at] != movie) at = (at + 1) & mask;
  return at;
}

uint32_t& MovieCounts::operator[](uint64_t movie) {
  if ((used_ + 1) * 4 > keys_.size() * 3) reserve(used_ * 2 + 1);
  const size_t at = slot(movie);
  if (counts_[at] == kEmpty) {
    keys_[at] = movie;
    counts_[at] = 0;
    ++used_;
  }
  return counts_[at];
}

uint32_t MovieCounts::count(uint64_t movie) const {
  if (keys_.empty()) return 0;
  const size_t at = slot(movie);
  return counts_[at] == kEmpty ? 0 : counts_[at];
}

int less_loaded_server(const std::vector<int64_t>& current_capacities) {
  int best = -1;
  for (size_t i = 0; i < current_capacities.size(); ++i)
    if (best < 0 || current_capacities[i] > current_capacities[static_cast<size_t>(best)])
      best = static_cast<int>(i);
  return best;
}

PlacementPass::PlacementPass(std::vector<ServerView> servers, PlacementParams params)
    : servers_(servers.size()), params_(params) {
  size_t places = 0;
  for (const ServerView& v : servers) places += v.unarchived.size();
  places_.reserve(places);
  for (size_t i = 0; i < servers.size(); ++i) load(i, std::move(servers[i]));
  std::sort(places_.begin(), places_.end());
  mark_all_last(false);
  for (Server& s : servers_) sum(s);
}

void PlacementPass::reset(size_t server, ServerView view) {
  places_.erase(std::remove_if(places_.begin(), places_.end(),
                               [&](const Place& p) { return p.server == server; }),
                places_.end());
  servers_[server] = Server{};
  load(server, std::move(view));
  std::sort(places_.begin(), places_.end());
  // Last copies anew: the new description may hold a movie's only copy or
  // another one. A copy a walk passed over before the cut stays so.
  for (Server& s : servers_)
    for (size_t j = s.cut; j < s.sorted.size(); ++j) s.sorted[j].last = false;
  mark_all_last(false);
  for (Server& s : servers_) sum(s);
}

namespace {

// The priority as a key whose unsigned order is the float order (-0 is 0).
uint32_t order_key(float priority) {
  const float p = priority + 0.0f;
  uint32_t bits = 0;
  static_assert(sizeof bits == sizeof p);
  std::memcpy(&bits, &p, sizeof bits);
  return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

size_t lowbit(size_t k) { return k & (~k + 1); }

// The positions of keys in ascending order, equal keys in their own order:
// a radix sort, a byte at a time from the lowest (a byte all keys share is
// skipped).
std::vector<uint32_t> stable_order(const std::vector<uint32_t>& keys) {
  const size_t n = keys.size();
  std::vector<uint32_t> order(n), next(n);
  for (size_t j = 0; j < n; ++j) order[j] = static_cast<uint32_t>(j);
  for (int shift = 0; shift < 32; shift += 8) {
    size_t count[257] = {};
    for (uint32_t k : keys) ++count[((k >> shift) & 0xff) + 1];
    if (n == 0 || count[((keys[0] >> shift) & 0xff) + 1] == n) continue;
    for (size_t b = 1; b < 257; ++b) count[b] += count[b - 1];
    for (uint32_t j : order) next[count[(keys[j] >> shift) & 0xff]++] = j;
    order.swap(next);
  }
  return order;
}

}  // namespace

void PlacementPass::load(size_t i, ServerView view) {
  Server& s = servers_[i];
  const size_t n = view.copies.size();
  std::vector<uint32_t> keys(n);
  for (size_t j = 0; j < n; ++j) {
    // A priority that is no number would break the order; none is ever saved.
    float& p = view.copies[j].priority;
    if (!std::isfinite(p)) p = 0.0f;
    keys[j] = order_key(p);
  }
  const std::vector<uint32_t> order = stable_order(keys);
  // The movies with no archive copy, grouped by copy: copy j's are
  // s.unarchived[first[j], first[j + 1]).
  std::vector<uint32_t> first;
  if (!view.unarchived.empty()) {
    first.assign(n + 1, 0);
    for (const UnarchivedMovie& u : view.unarchived)
      if (u.copy < n) ++first[u.copy + 1];
    for (size_t j = 0; j < n; ++j) first[j + 1] += first[j];
    s.unarchived.resize(first[n]);
    std::vector<uint32_t> at(first.begin(), first.end() - 1);
    for (const UnarchivedMovie& u : view.unarchived)
      if (u.copy < n) s.unarchived[at[u.copy]++] = u.movie;
  }
  s.sorted.reserve(n);
  s.movies.reserve(n);
  // Only a copy that can be read now stands in for another.
  const bool usable = view.attached && view.valid;
  for (uint32_t j : order) {
    const CopyView& c = view.copies[j];
    const uint32_t from = first.empty() ? 0 : first[j];
    const uint32_t count = first.empty() ? 0 : first[j + 1] - from;
    Entry e{c.id, c.movie, c.size, c.priority, from, count,
            c.locked_in_force || c.uploading || c.busy};
    e.home = usable && c.confirmed && !c.uploading && !c.invalid;
    for (uint32_t k = from; k < from + count; ++k)
      places_.push_back(
          {s.unarchived[k], static_cast<uint32_t>(i), static_cast<uint32_t>(s.sorted.size())});
    s.sorted.push_back(e);
    ++s.movies[c.movie];
  }
  s.free = view.free_bytes;
  view.copies.clear();
  view.unarchived.clear();
  s.view = std::move(view);
}

void PlacementPass::sum(Server& s) {
  const size_t n = s.sorted.size();
  s.weight.assign(n + 1, 0.0);
  s.tree.assign(n + 1, 0);
  for (size_t j = 0; j < n; ++j) {
    const Entry& e = s.sorted[j];
    s.weight[j + 1] =
        s.weight[j] + static_cast<double>(e.priority) * static_cast<double>(e.size);
    s.tree[j + 1] = e.stays() ? 0 : e.size;
  }
  for (size_t k = 1; k <= n; ++k)
    if (const size_t up = k + lowbit(k); up <= n) s.tree[up] += s.tree[k];
}

int64_t PlacementPass::freed(const Server& s, size_t j) {
  int64_t out = 0;
  for (; j > 0; j -= lowbit(j)) out += s.tree[j];
  return out;
}

size_t PlacementPass::freeing(const Server& s, __int128 target) {
  const size_t n = s.sorted.size();
  size_t step = 1;
  while (step * 2 <= n) step *= 2;
  // The longest prefix that frees less than target, by halving steps.
  size_t pos = 0;
  __int128 acc = 0;
  for (; step > 0; step /= 2)
    if (pos + step <= n && acc + s.tree[pos + step] < target) {
      pos += step;
      acc += s.tree[pos];
    }
  return pos + 1;
}

void PlacementPass::mark_last(Places::const_iterator first, Places::const_iterator end,
                              bool update) {
  // The movie's complete copies left are on one server at most; on two,
  // each copy has another and nothing changes.
  long only = -1;
  for (auto at = first; at != end; ++at) {
    const Entry& e = servers_[at->server].sorted[at->pos];
    if (!e.home || e.gone) continue;
    if (only < 0)
      only = static_cast<long>(at->server);
    else if (only != static_cast<long>(at->server))
      return;
  }
  // The copies on that server (everywhere, when none is complete) have no
  // other.
  for (auto at = first; at != end; ++at) {
    if (only >= 0 && static_cast<long>(at->server) != only) continue;
    Server& s = servers_[at->server];
    Entry& e = s.sorted[at->pos];
    if (e.gone || e.last) continue;
    const bool freed_before = !e.stays();
    e.last = true;
    if (update && freed_before)
      for (size_t k = at->pos + 1; k < s.tree.size(); k += lowbit(k)) s.tree[k] -= e.size;
  }
}

void PlacementPass::mark_all_last(bool update) {
  for (auto first = places_.cbegin(); first != places_.cend();) {
    auto end = first;
    while (end != places_.cend() && end->movie == first->movie) ++end;
    mark_last(first, end, update);
    first = end;
  }
}

bool PlacementPass::eligible(const Server& s) const {
  return s.view.attached && s.view.valid && s.view.total_capacity > 0;
}

bool PlacementPass::holds(size_t server, uint64_t movie) const {
  const Server& s = servers_[server];
  return s.movies.count(movie) > 0;
}

int64_t PlacementPass::free_bytes(size_t server) const { return servers_[server].free; }

size_t PlacementPass::copies(size_t server) const {
  const Server& s = servers_[server];
  return s.sorted.size() - s.evicted + s.added;
}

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
  // The copies before the cut freed what the evicted ones did: the target
  // lies beyond it.
  const __int128 target = static_cast<__int128>(s.evicted_bytes) + size - s.free;
  if (static_cast<__int128>(freed(s, end)) < target) return -1;
  return static_cast<long>(freeing(s, target));
}

std::vector<uint64_t> PlacementPass::evict(Server& s, size_t stop) {
  std::vector<uint64_t> gone;
  std::vector<uint64_t> lost;  // movies with no archive copy that lost a copy
  for (size_t j = s.cut; j < stop; ++j) {
    Entry& e = s.sorted[j];
    if (e.stays()) continue;
    e.gone = true;
    gone.push_back(e.id);
    ++s.evicted;
    s.evicted_bytes += e.size;
    s.evicted_weight += static_cast<double>(e.priority) * static_cast<double>(e.size);
    s.free += e.size;
    --s.movies[e.movie];
    if (e.home)
      lost.insert(lost.end(), s.unarchived.begin() + e.unarchived,
                  s.unarchived.begin() + e.unarchived + e.unarchived_count);
  }
  s.cut = std::max(s.cut, stop);
  // Their copies on other servers may now be their last ones. (Those left
  // here keep what they had: the copies elsewhere are the same.)
  for (uint64_t m : lost) {
    const auto first = std::lower_bound(places_.cbegin(), places_.cend(), Place{m, 0, 0});
    auto end = first;
    while (end != places_.cend() && end->movie == m) ++end;
    mark_last(first, end, true);
  }
  return gone;
}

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
      score = (s.weight[n] - s.evicted_weight) / total_bytes;
      if (score + params_.already_stored_bonus > 1.0) score = 1.0;
      score += params_.already_stored_bonus;
      // Whole uses of the bandwidth: below full use the server scores 0.
      score *= static_cast<double>(bw[i].current / bw[i].total);
    } else {
      if (copies(i) == 0) {
        if (size <= s.free) return {static_cast<int>(i), {}};
        continue;
      }
      const long k = room(s, size, prio);
      if (k < 0) continue;
      const size_t stop = static_cast<size_t>(k);
      // What stays from the stop on; a movie that fits as it is (stop 0)
      // keeps all but what was evicted.
      const double kept =
          stop >= s.cut ? s.weight[n] - s.weight[stop] : s.weight[n] - s.evicted_weight;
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

void PlacementPass::add_download(size_t server, uint64_t movie, int64_t size) {
  Server& s = servers_[server];
  ++s.added;
  ++s.movies[movie];
  s.free -= size;
}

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
