// fake_store.h -- stored copies, downloads and bandwidths held in memory,
// and the events of the passes recorded, for the scheduler and lock expiry
// run in process.
#pragma once

#include "movie.h"
#include "scheduler.h"
#include "scheduler_store.h"
#include "storage_server.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One stored copy as the fake keeps it. A new copy is ready and unlocked, and its lock_time stays
// invalid until lock sets it.
struct FakeCopy {
  movie* m = nullptr;
  StorageServer* server = nullptr;
  std::int64_t size = 0;
  float priority = 0;
  bool changed = false;
  int status = copy_bits::ready;
  std::int64_t lock_time = sched::kInvalidTime;
};

class FakeStore : public SchedulerStore {
 public:
  // Ids come from next_, which starts at 1 and only grows, so iterating this map yields copies in
  // the order they were added; video_copies and view rely on that order.
  std::map<CopyId, FakeCopy> copies;  // ids grow: map order is list order
  // start_download reads this with at(), so any movie that is downloaded needs an entry here, or
  // the call throws std::out_of_range.
  std::map<const movie*, std::int64_t> sizes;
  std::map<std::string, sched::Bandwidth> bandwidths;  // by server name
  bool archive = true;
  bool copies_start = true;  // false: every download fails to start
  // Runs where the bandwidths are asked, with the server lock let go.
  std::function<void()> while_unlocked;
  std::vector<std::string> downloads;  // "movie@server"
  std::vector<CopyId> evicted;
  std::vector<std::string> status_asked;  // the servers asked for their figures, in order

  CopyId add(movie* m, StorageServer* v, std::int64_t size, float priority = 0) {
    const CopyId id = next_++;
    copies[id] = {m, v, size, priority, false, copy_bits::ready, sched::kInvalidTime};
    return id;
  }

  std::vector<CopyId> video_copies(const movie& m) const override {
    std::vector<CopyId> out;
    for (const auto& [id, c] : copies)
      if (c.m == &m) out.push_back(id);
    return out;
  }
  bool info(CopyId id, CopyInfo& out) const override {
    auto it = copies.find(id);
    if (it == copies.end()) return false;
    const FakeCopy& c = it->second;
    out = {c.server, c.size, c.priority, c.changed, c.status, c.lock_time};
    return true;
  }
  void set_priority(CopyId id, float p, bool changed) override {
    copies[id].priority = p;
    copies[id].changed = changed;
  }
  // A copy that is already locked is refused and keeps its earlier lock_time. An unknown id throws
  // from at().
  bool lock(CopyId id, std::int64_t t) override {
    FakeCopy& c = copies.at(id);
    if (c.status & copy_bits::locked) return false;
    c.status |= copy_bits::locked;
    c.lock_time = t;
    return true;
  }
  // Only the locked bit is cleared; lock_time keeps its value, and view ignores it once the bit is
  // gone.
  bool unlock(CopyId id) override {
    FakeCopy& c = copies.at(id);
    if (!(c.status & copy_bits::locked)) return false;
    c.status &= ~copy_bits::locked;
    return true;
  }
  // Every movie has an archive copy: nothing stands in.
  std::vector<std::vector<StandIn>> stand_ins(CopyId) const override {
    return {};
  }
  // The filter argument is ignored. The movie is identified by its pointer value. Free bytes are
  // current_capacity in megabytes times kMegabyte. The fifth copy field is true only for a locked
  // copy whose lock_time is strictly before now, so a lock set at now itself gives false.
  sched::ServerView view(const StorageServer& v, std::int64_t now,
                         const std::function<bool(CopyId)>&) const override {
    sched::ServerView out;
    out.attached = v.status != server_status::not_attached;
    out.valid = v.status != server_status::invalid;
    out.total_capacity = v.total_capacity;
    out.free_bytes = v.current_capacity * sched::kMegabyte;
    for (const auto& [id, c] : copies)
      if (c.server == &v)
        out.copies.push_back({id, reinterpret_cast<std::uintptr_t>(c.m), c.size, c.priority,
                              (c.status & copy_bits::locked) && c.lock_time < now,
                              (c.status & copy_bits::uploading) != 0,
                              (c.status & copy_bits::busy) != 0,
                              (c.status & copy_bits::invalid) != 0});
    // Every movie has an archive copy: out.unarchived stays empty.
    return out;
  }
  bool movie_size(const movie& m, std::int64_t& out) const override {
    auto it = sizes.find(&m);
    if (it == sizes.end()) return false;
    out = it->second;
    return true;
  }
  // The archive is checked before copies_start, so no_archive wins when both are off. A started
  // copy is uploading and not ready, and it counts against the server's capacity at once.
  DownloadStart start_download(movie& m, StorageServer& v) override {
    if (!archive) return DownloadStart::no_archive;
    if (!copies_start) return DownloadStart::failed;
    const CopyId id = add(&m, &v, sizes.at(&m));
    copies[id].status = copy_bits::uploading;
    downloads.push_back(m.get_movie_name() + "@" + v.name);
    recalc_capacity(v);
    return DownloadStart::started;
  }
  void evict(CopyId id) override {
    evicted.push_back(id);
    copies.erase(id);
  }
  // Integer division drops the partial megabyte. For example, with a total of 100 and copies of 3
  // MB and 3 MB + 17 bytes, used is 6 MB + 17, which gives 6, so current_capacity is 94.
  void recalc_capacity(StorageServer& v) override {
    std::int64_t used = 0;
    for (const auto& [id, c] : copies)
      if (c.server == &v) used += c.size;
    v.current_capacity = v.total_capacity - used / sched::kMegabyte;
  }
  // while_unlocked runs at most once. It is moved out and cleared before the call, so a bandwidth
  // call made from inside it finds it empty. A server with no entry gets {true, 100, 0}.
  sched::Bandwidth bandwidth(const std::string& server,
                             const std::shared_ptr<Gateway>&) override {
    status_asked.push_back(server);
    if (while_unlocked) {
      auto once = std::move(while_unlocked);
      while_unlocked = nullptr;
      once();
    }
    auto it = bandwidths.find(server);
    return it == bandwidths.end() ? sched::Bandwidth{true, 100, 0} : it->second;
  }
  std::vector<Holding> holdings(const std::vector<StandIn>& asked) override {
    return std::vector<Holding>(asked.size(), Holding::holds);
  }

 private:
  CopyId next_ = 1;
};

// The passes' datagrams and saves, in order.
class Recorder : public SchedulerEvents {
 public:
  std::vector<std::string> seen;
  void end(const std::string& m) override { seen.push_back("end " + m); }
  void comment(const std::string& m, const std::string& t) override {
    seen.push_back("comment " + m + ": " + t);
  }
  // Priority reports are dropped, so seen holds only ends, comments, locks and saves.
  void priority(const std::string&, float) override {}
  void locked(const std::string& m, int flag) override {
    seen.push_back("locked " + m + " " + std::to_string(flag));
  }
  void save() override { seen.push_back("save"); }
  // Returns everything recorded so far and leaves seen empty for the next pass.
  std::vector<std::string> take() { return std::exchange(seen, {}); }
};
