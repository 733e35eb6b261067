// literal_placement.h -- placement as first designed: every walk copies a
// server's list and sorts it by selection, and asks of each copy it meets
// whether its movies are kept elsewhere. The placement tests compare the
// pass against it, and the benchmark measures the two side by side.
#pragma once

#include "placement.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace literal {

using sched::Bandwidth;
using sched::CopyView;
using sched::Placement;
using sched::PlacementParams;
using sched::ServerView;

class Pass {
 public:
  Pass(std::vector<ServerView> servers, PlacementParams params)
      : servers_(std::move(servers)), params_(params) {
    for (const ServerView& v : servers_)
      for (const sched::UnarchivedMovie& u : v.unarchived)
        unarchived_[v.copies[u.copy].id].push_back(u.movie);
  }

  Placement choose(uint64_t movie, int64_t size, float prio, const std::vector<Bandwidth>& bw) {
    int best = -1;
    double best_score = 0;
    for (size_t i = 0; i < servers_.size(); ++i) {
      const ServerView& v = servers_[i];
      if (!eligible(v) || !bw[i].ok || bw[i].total <= 0) continue;
      const double total = static_cast<double>(v.total_capacity) * sched::kMegabyte;
      double s = 0;
      if (holds(v, movie)) {
        for (const CopyView& c : v.copies)
          s += static_cast<double>(c.priority) * static_cast<double>(c.size);
        s /= total;
        if (s + params_.already_stored_bonus > 1.0) s = 1.0;
        s += params_.already_stored_bonus;
        s *= static_cast<double>(bw[i].current / bw[i].total);
      } else {
        if (v.copies.empty()) {
          if (size <= v.free_bytes) return {static_cast<int>(i), {}};
          continue;
        }
        const std::vector<CopyView> sorted = sort(v.copies);
        const long k = walk(i, sorted, v.free_bytes, size, prio);
        if (k < 0) continue;
        double kept = 0;
        for (size_t j = static_cast<size_t>(k); j < sorted.size(); ++j)
          kept += static_cast<double>(sorted[j].priority) * static_cast<double>(sorted[j].size);
        s = kept / total + static_cast<double>(prio) * static_cast<double>(size) / total;
        s *= static_cast<double>(bw[i].current) / static_cast<double>(bw[i].total);
      }
      if (best < 0 || s < best_score) {
        best = static_cast<int>(i);
        best_score = s;
      }
    }
    if (best < 0) return {};
    Placement out{best, {}};
    if (!holds(servers_[static_cast<size_t>(best)], movie))
      out.evicted = evict(static_cast<size_t>(best), size, prio);
    return out;
  }

  Placement check(size_t server, uint64_t movie, int64_t size, float prio) {
    ServerView& v = servers_[server];
    if (!eligible(v)) return {};
    if (holds(v, movie)) return {static_cast<int>(server), {}};
    if (v.copies.empty()) {
      if (size <= v.free_bytes) return {static_cast<int>(server), {}};
      return {};
    }
    if (walk(server, sort(v.copies), v.free_bytes, size, prio) < 0) return {};
    return {static_cast<int>(server), evict(server, size, prio)};
  }

  void add_download(size_t server, uint64_t movie, int64_t size) {
    ServerView& v = servers_[server];
    CopyView c;
    c.id = ++added_;
    c.movie = movie;
    c.size = size;
    c.uploading = true;
    v.copies.push_back(c);
    v.free_bytes -= size;
  }

 private:
  // Whether the copy on server i stays: held, or the last copy of a movie
  // it holds, which no complete, confirmed copy on another video server
  // that is attached and valid stands in for.
  bool stays(size_t i, const CopyView& c) const {
    if (c.locked_in_force || c.uploading || c.busy) return true;
    for (uint64_t m : held(c)) {
      bool elsewhere = false;
      for (size_t j = 0; j < servers_.size() && !elsewhere; ++j) {
        const ServerView& w = servers_[j];
        if (j == i || !w.attached || !w.valid) continue;
        for (const CopyView& d : w.copies) {
          const std::vector<uint64_t>& movies = held(d);
          if (d.confirmed && !d.uploading && !d.invalid &&
              std::find(movies.begin(), movies.end(), m) != movies.end())
            elsewhere = true;
        }
      }
      if (!elsewhere) return true;
    }
    return false;
  }
  // The movies with no archive copy that the copy holds.
  const std::vector<uint64_t>& held(const CopyView& c) const {
    static const std::vector<uint64_t> none;
    auto it = unarchived_.find(c.id);
    return it == unarchived_.end() ? none : it->second;
  }
  static bool eligible(const ServerView& v) {
    return v.attached && v.valid && v.total_capacity > 0;
  }
  static bool holds(const ServerView& v, uint64_t movie) {
    return std::any_of(v.copies.begin(), v.copies.end(),
                       [&](const CopyView& c) { return c.movie == movie; });
  }
  // Position by position, the lowest priority of the rest (the first met
  // among equals) is moved to that position.
  static std::vector<CopyView> sort(std::vector<CopyView> v) {
    for (size_t pos = 0; pos < v.size(); ++pos) {
      size_t low = pos;
      for (size_t j = pos + 1; j < v.size(); ++j)
        if (v[j].priority < v[low].priority) low = j;
      std::rotate(v.begin() + static_cast<long>(pos), v.begin() + static_cast<long>(low),
                  v.begin() + static_cast<long>(low) + 1);
    }
    return v;
  }
  long walk(size_t i, const std::vector<CopyView>& sorted, int64_t free, int64_t size,
            float prio) const {
    size_t k = 0;
    while (free < size) {
      if (k == sorted.size()) return -1;
      if (sorted[k].priority >= prio - params_.threshold) return -1;
      if (!stays(i, sorted[k])) free += sorted[k].size;
      ++k;
    }
    return static_cast<long>(k);
  }
  std::vector<uint64_t> evict(size_t i, int64_t size, float prio) {
    ServerView& v = servers_[i];
    const std::vector<CopyView> sorted = sort(v.copies);
    std::vector<uint64_t> gone;
    for (size_t k = 0; v.free_bytes < size; ++k) {
      if (stays(i, sorted[k])) continue;
      v.free_bytes += sorted[k].size;
      gone.push_back(sorted[k].id);
      v.copies.erase(std::find_if(v.copies.begin(), v.copies.end(),
                                  [&](const CopyView& c) { return c.id == sorted[k].id; }));
    }
    return gone;
  }

  std::vector<ServerView> servers_;  // their unarchived lists are read once, into unarchived_
  std::unordered_map<uint64_t, std::vector<uint64_t>> unarchived_;  // by copy id
  PlacementParams params_;
  uint64_t added_ = 1u << 30;
};

}  // namespace literal
