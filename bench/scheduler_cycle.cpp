// scheduler_cycle.cpp -- one whole scheduler cycle in process (its four
// passes over the request queue, placements through the store interface)
// with fake bandwidths and no-op deletions: 1,000 requests over 10 video
// servers with 1,000 and 10,000 copies each (some the last copies of their
// movies), in three cases (nothing fits, everything fits, half must evict),
// beside the selection-sort walk at 1,000 copies. Times are the thread's
// processor time.
#include "clock.h"
#include "literal_placement.h"
#include "movie.h"
#include "placement_world.h"
#include "scheduler.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <unordered_map>

namespace {

using namespace bench;

// Copies indexed by server and by movie, so that the store costs what the
// real records cost: a lookup per copy, a list per server.
class IndexedStore : public SchedulerStore {
 public:
  struct Copy {
    uint64_t movie_key;
    StorageServer* server;
    float priority;
    bool changed = false, live = true, locked = false, uploading = false;
    bool unarchived = false;  // its movie has no archive copy
  };
  std::vector<Copy> copies;  // id - 1
  std::unordered_map<const StorageServer*, std::vector<CopyId>> by_server;
  std::unordered_map<uint64_t, std::vector<CopyId>> by_movie;
  long downloads = 0, evictions = 0;

  CopyId add(uint64_t movie_key, StorageServer* s, float p, bool locked, bool unarchived = false) {
    copies.push_back({movie_key, s, p, false, true, locked, false, unarchived});
    const CopyId id = copies.size();
    by_server[s].push_back(id);
    by_movie[movie_key].push_back(id);
    return id;
  }
  static uint64_t key(const movie& m) { return reinterpret_cast<std::uintptr_t>(&m); }

  std::vector<CopyId> video_copies(const movie& m) const override {
    auto it = by_movie.find(key(m));
    std::vector<CopyId> out;
    if (it != by_movie.end())
      for (CopyId id : it->second)
        if (copies[id - 1].live) out.push_back(id);
    return out;
  }
  bool info(CopyId id, CopyInfo& out) const override {
    const Copy& c = copies[id - 1];
    if (!c.live) return false;
    out = {c.server, kMovie, c.priority, c.changed,
           (c.locked ? copy_bits::locked : 0) | (c.uploading ? copy_bits::uploading : 0), 0};
    return true;
  }
  void set_priority(CopyId id, float p, bool changed) override {
    copies[id - 1].priority = p;
    copies[id - 1].changed = changed;
  }
  bool lock(CopyId, std::int64_t) override { return true; }
  bool unlock(CopyId) override { return true; }
  // The movies without an archive copy have no other copy to ask about.
  std::vector<std::vector<StandIn>> stand_ins(CopyId) const override {
    return {};
  }
  sched::ServerView view(const StorageServer& v, std::int64_t,
                         const std::function<bool(CopyId)>&) const override {
    sched::ServerView out;
    out.total_capacity = v.total_capacity;
    out.free_bytes = v.current_capacity * MB;
    auto it = by_server.find(&v);
    if (it == by_server.end()) return out;
    out.copies.reserve(it->second.size());
    for (CopyId id : it->second) {
      const Copy& c = copies[id - 1];
      if (!c.live) continue;
      if (c.unarchived)
        out.unarchived.push_back({static_cast<uint32_t>(out.copies.size()), c.movie_key});
      out.copies.push_back(
          {id, c.movie_key, kMovie, c.priority, c.locked, c.uploading, false, false, true});
    }
    return out;
  }
  bool movie_size(const movie&, std::int64_t& out) const override {
    out = kMovie;
    return true;
  }
  DownloadStart start_download(movie& m, StorageServer& v) override {
    const CopyId id = add(key(m), &v, 0, false);
    copies[id - 1].uploading = true;
    v.current_capacity -= kMovie / MB;
    ++downloads;
    return DownloadStart::started;
  }
  void evict(CopyId id) override {
    Copy& c = copies[id - 1];
    c.live = false;
    c.server->current_capacity += kMovie / MB;
    ++evictions;
  }
  void recalc_capacity(StorageServer&) override {}  // kept up to date above
  sched::Bandwidth bandwidth(const std::string& name, const std::shared_ptr<Gateway>&) override {
    return {true, 1000, 100 + 50 * (name.back() - '0')};
  }
  std::vector<Holding> holdings(const std::vector<StandIn>& asked) override {
    return std::vector<Holding>(asked.size(), Holding::holds);
  }
};

class NoEvents : public SchedulerEvents {
  void end(const std::string&) override {}
  void comment(const std::string&, const std::string&) override {}
  void priority(const std::string&, float) override {}
  void locked(const std::string&, int) override {}
  void save() override {}
};

Result scheduler_cycle(Case c, int copies, int requests) {
  Catalogue cat;
  ServerLock lock;
  Config config;
  IndexedStore store;
  NoEvents events;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> spread(0.0f, 1.0f);
  uint64_t key = 0;
  for (int s = 0; s < kServers; ++s) {
    auto v = std::make_unique<StorageServer>();
    v->kind = ServerKind::video;
    v->name = "vfs" + std::to_string(s);
    v->status = server_status::idle;
    v->total_capacity = (static_cast<int64_t>(copies) + requests) * 64;
    v->current_capacity = c == Case::all_fits      ? requests * 64
                          : c == Case::half_evicts ? requests / 2 / kServers * 64
                                                   : 0;
    for (int k = 0; k < copies; ++k) {
      const Kept keep = kept(s, k, copies, ++key);
      store.add(keep.movie, v.get(), c == Case::nothing_fits ? 0.9f : spread(rng), k % 50 == 0,
                keep.unarchived);
    }
    cat.servers.videos.push_back(std::move(v));
  }
  const std::int64_t now = 2000000000;
  server_clock::set_for_tests([now] { return now; });
  for (int i = 0; i < requests; ++i) {
    movie* m = cat.root->adopt_movie(std::make_unique<movie>("m" + std::to_string(i)));
    auto r = std::make_unique<Request>();
    r->id = i + 1;
    r->associated_movie = m;
    r->request_time = now - 3600;
    r->play_time = now + 3600;  // weight 0.5 with a linear function
    cat.requests.append(std::move(r));
  }
  config.tw_function = LINEAR;
  Scheduler scheduler(lock, cat, config, store, events);

  // The passes' trace lines would measure the terminal.
  std::fflush(stdout);
  const int saved = dup(1), null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  const double start = cpu_seconds();
  scheduler.cycle();
  Result r;
  r.seconds = cpu_seconds() - start;
  std::fflush(stdout);
  dup2(saved, 1);
  close(null);
  close(saved);
  server_clock::set_for_tests(nullptr);
  r.placed = store.downloads;
  r.evicted = store.evictions;
  return r;
}

void row(const char* what, int copies, const Result& r) {
  std::printf("  %-22s %6d copies/server %11.3f ms  placed %4ld  evicted %4ld\n", what, copies,
              r.seconds * 1000, r.placed, r.evicted);
}

}  // namespace

int main() {
  const char* env = std::getenv("SCHEDULER_BENCH_REQUESTS");
  const int requests = env ? std::atoi(env) : 1000;
  std::printf("One scheduler cycle: %d requests x %d video servers\n", requests, kServers);
  for (Case c : {Case::nothing_fits, Case::all_fits, Case::half_evicts}) {
    std::printf("%s\n", name_of(c));
    const Result small = scheduler_cycle(c, 1000, requests);
    const Result large = scheduler_cycle(c, 10000, requests);
    const char* skip = std::getenv("SCHEDULER_BENCH_NO_WALK");
    const Result walk = skip && *skip ? Result{} : cycle<literal::Pass>(c, 1000, requests);
    row("scheduler cycle", 1000, small);
    row("scheduler cycle", 10000, large);
    row("selection-sort walk", 1000, walk);
    std::printf("  at 1000 copies: %.0fx faster\n", walk.seconds / small.seconds);
  }
  return 0;
}
