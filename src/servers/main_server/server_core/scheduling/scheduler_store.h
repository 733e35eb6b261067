// scheduler_store.h -- what the scheduler and the lock operations need of
// the stored copies, the copy engine and the video servers' gateways, as
// one interface: the server gives it its records, tests give it fakes.
#pragma once

#include "calendar.h"
#include "placement.h"
#include "storage_server.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class movie;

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

// A copy that may stand in for a movie's copy that gives way, as its server
// is asked about it with the lock let go.
struct StandIn {
  CopyId id = 0;  // its record's serial
  ServerKind kind = ServerKind::archive;
  const StorageServer* server = nullptr;  // compared, never followed
  std::string server_name;
  std::shared_ptr<Gateway> gateway;
  std::string file;            // its stored name
  std::int32_t megabytes = 0;  // its record's length
};

// What a server said of one stored file.
enum class Holding {
  holds,       // it holds the file, of the size its record names
  absent,      // it said plainly that it holds no file of that name
  other_size,  // it holds a file of that name of another size
  unanswered,  // no answer: no gateway, a failed question, no size told
};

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
  // The copies that could stand in for the movies of a video server's copy
  // if it gave way: for each movie it holds, in the record's order, that
  // movie's other complete copies on archive servers (first) and on other
  // video servers, registered, attached and valid, in the movie's list order.
  virtual std::vector<std::vector<StandIn>> stand_ins(CopyId copy) const = 0;
  // The server's copies for placement, with locks in force as of now; a copy
  // counts as another one's stand-in only where counts(its serial) says so;
  // and for each copy the movies it holds that have no complete, counted
  // copy on an archive server that is registered, attached and valid.
  virtual sched::ServerView view(const StorageServer& v, std::int64_t now,
                                 const std::function<bool(CopyId)>& counts) const = 0;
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
  // Asks one server, through its gateway, whether it holds each of copies
  // (all of that server): one answer per copy, in their order. Within one
  // pass a server is asked through one client object, and what it lists of
  // its names is asked once; end_questions ends the pass's questions and
  // gives the client objects back.
  virtual std::vector<Holding> holdings(const std::vector<StandIn>& copies) = 0;
  virtual void end_questions() {}
};

// The movie's copy on v, or 0.
CopyId copy_on(const SchedulerStore& store, const movie& m, const StorageServer& v);
