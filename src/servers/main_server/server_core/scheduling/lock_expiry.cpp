// lock_expiry.cpp -- one pass over the locked movies, releasing every lock
// held longer than the maximum lock time.
#include "lock_expiry.h"

#include "calendar.h"
#include "clock.h"
#include "movie.h"
#include "trace.h"

LockExpiry::LockExpiry(ServerLock& lock, Catalogue& cat, const Config& config,
                       SchedulerStore& store, SchedulerEvents& events)
    : lock_(lock), cat_(cat), config_(config), store_(store), events_(events) {}

void LockExpiry::pass() {
  LockHold hold(lock_);
  const std::int64_t now = server_clock::now();
  const std::vector<movie*> movies = cat_.locked_movies.list();
  for (movie* m : movies) {
    // Taken out meanwhile (deleted, or unlocked by this pass): nothing to do.
    if (!cat_.locked_movies.contains(m)) continue;
    trace("Checking locks for movie " + m->get_movie_name());
    bool released = false, still_locked = false;
    for (CopyId id : store_.video_copies(*m)) {
      CopyInfo info;
      if (!store_.info(id, info) || !(info.status & copy_bits::locked)) continue;
      if (!released && info.lock_time + config_.maximum_lock_time < now) {
        trace("This movie instance on " + (info.server ? info.server->name : std::string()) +
              " is locked for too long...");
        trace("Lock time: " + sched::time_text(info.lock_time));
        trace("Now: " + sched::time_text(now));
        store_.unlock(id);
        m->calculate_movie_status();
        events_.locked(m->get_movie_name(), 0);
        released = true;
        continue;
      }
      still_locked = true;
    }
    if (!released) continue;
    // A movie stays in the list while a copy of it is locked, so that the
    // next pass releases that lock too.
    if (!still_locked) cat_.locked_movies.remove(m);
    events_.save();
  }
}
