// scheduler.h -- the request scheduler's cycle: expiry, priorities, the
// monitor's report and placement, each pass under the server lock. Run from
// the background loop, or from tests.
#pragma once

#include "catalogue.h"
#include "config.h"
#include "scheduler_store.h"
#include "server_lock.h"

#include <string>

// What the passes tell the monitor, and their saves.
class SchedulerEvents {
 public:
  virtual ~SchedulerEvents() = default;
  virtual void end(const std::string& movie) = 0;
  virtual void comment(const std::string& movie, const std::string& text) = 0;
  virtual void priority(const std::string& movie, float value) = 0;
  virtual void locked(const std::string& movie, int flag) = 0;
  virtual void save() = 0;
};

class Scheduler {
 public:
  Scheduler(ServerLock& lock, Catalogue& cat, const Config& config, SchedulerStore& store,
            SchedulerEvents& events);

  // One cycle: the four passes over the queue, each taking the lock itself
  // (the caller must not hold it). An empty queue makes no pass.
  void cycle();

  // The request's priority update of one pass: 0, or -1 when its chosen
  // server (not fixed) holds no copy. The lock is held.
  int update_priority(Request& r, std::int64_t now);

 private:
  void expire_requests();
  void update_priorities();
  void report_priorities();
  void place_requests();
  void lock_movie_if_needed(Request& r, StorageServer& v, std::int64_t now);
  void drop(Request& r, const std::string& comment);

  ServerLock& lock_;
  Catalogue& cat_;
  const Config& config_;
  SchedulerStore& store_;
  SchedulerEvents& events_;
};
