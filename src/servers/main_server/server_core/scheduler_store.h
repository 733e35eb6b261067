// scheduler_store.h -- what the scheduler and the lock operations need of
// the stored copies, the copy engine and the video servers' gateways, as
// one interface: the server gives it its records, tests give it fakes.
#pragma once

#include "calendar.h"
#include "placement.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class movie;
struct StorageServer;
struct Gateway;

// A stored copy, by the serial number of its record (0 is none).
using CopyId = std::uint64_t;

// The status bits of a stored copy.
namespace copy_bits {
constexpr int ready = 0, busy = 1, uploading = 2, locked = 4, invalid = 8;
}

struct CopyInfo {
  StorageServer* server = nullptr;
  std::int64_t size = 0;  // bytes
  float priority = 0;
  bool changed = false;  // raised in this scheduler pass
  int status = copy_bits::ready;
  std::int64_t lock_time = sched::kInvalidTime;
};

enum class DownloadStart { started, no_archive, failed };

class SchedulerStore {
 public:
  virtual ~SchedulerStore() = default;

  // --- with the server lock held ---
  // The movie's copies on video servers, in its list order.
  virtual std::vector<CopyId> video_copies(const movie& m) const = 0;
  virtual bool info(CopyId id, CopyInfo& out) const = 0;
  virtual void set_priority(CopyId id, float priority, bool changed) = 0;
  // False when the copy is locked already (lock) or is not (unlock).
  virtual bool lock(CopyId id, std::int64_t lock_time) = 0;
  virtual bool unlock(CopyId id) = 0;
  // The server's copies for placement, with locks in force as of now and,
  // for each copy, the movies it holds that have no complete copy on one of
  // the archive servers that can be read now: registered, attached and
  // valid, and among answering (those whose gateways answered in this pass).
  virtual sched::ServerView view(const StorageServer& v, std::int64_t now,
                                 const std::vector<const StorageServer*>& answering) const = 0;
  // The movie's size in bytes; false when its description gives none.
  virtual bool movie_size(const movie& m, std::int64_t& out) const = 0;
  // A new record for m on v, uploading, and its copy from an archive copy
  // started in a thread of its own; no remote call here.
  virtual DownloadStart start_download(movie& m, StorageServer& v) = 0;
  // Deletes the record; its remote file is deleted once the lock is let go.
  virtual void evict(CopyId id) = 0;
  // The server's current capacity from its records.
  virtual void recalc_capacity(StorageServer& v) = 0;

  // --- without the lock: remote calls ---
  virtual sched::Bandwidth bandwidth(const std::string& server,
                                     const std::shared_ptr<Gateway>& gateway) = 0;
  // Whether an archive server's gateway answers now.
  virtual bool answers(const std::string& server, const std::shared_ptr<Gateway>& gateway) = 0;
};

// The movie's copy on v, or 0.
CopyId copy_on(const SchedulerStore& store, const movie& m, const StorageServer& v);
