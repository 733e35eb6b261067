// lock_expiry.h -- the pass of the lock-expiry loop: locks on video-server
// copies end after the maximum lock time. Run from the background loop, or
// from tests.
#pragma once

#include "catalogue.h"
#include "config.h"
#include "scheduler.h"
#include "scheduler_store.h"
#include "server_lock.h"

class LockExpiry {
 public:
  LockExpiry(ServerLock& lock, Catalogue& cat, const Config& config, SchedulerStore& store,
             SchedulerEvents& events);
  // One pass under the lock (the caller must not hold it): for each movie
  // of the locked list, its first copy locked for too long is released.
  void pass();

 private:
  ServerLock& lock_;
  Catalogue& cat_;
  const Config& config_;
  SchedulerStore& store_;
  SchedulerEvents& events_;
};
