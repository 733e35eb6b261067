// server_lock.h -- the main server's one lock: taken at the edges (each
// dispatched operation, each background pass, each step of a worker thread)
// and let go around every call that can wait. Beside it, the change gate:
// held with the lock by every hold that may change saved state, and kept
// after the lock is let go while a save is formatted, so that a save reads
// a state no change touches while reads go on beside it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class LockHold;

class ServerLock {
 public:
  ServerLock() = default;
  ServerLock(const ServerLock&) = delete;
  ServerLock& operator=(const ServerLock&) = delete;

  // Taking it twice in one thread is a bug of ours: it aborts.
  void lock();
  void unlock();
  // For the shut-down: the gate and the lock within timeout; true when
  // both are taken.
  bool try_lock_for(std::chrono::milliseconds timeout);
  bool held_by_me() const;

  // Work that must run after the holder lets go (remote deletions and the
  // like): queued with the calling thread's hold, run by that edge once it
  // has released the lock and before its operation replies.
  void defer(std::function<void()> work);
  // The same, run before everything deferred with defer in that hold: a
  // save reaches the disk before the remote deletions of records it no
  // longer holds, so a crash between them never leaves a saved record
  // whose file is gone.
  void defer_first(std::function<void()> work);
  // Work that must see the hold's last state: run with the lock still held,
  // just before the hold lets go (the save's formatting), at most once per
  // key in one hold. It may defer and defer_first work of its own.
  void at_release(const void* key, std::function<void()> work);
  // From at_release work: run once the lock is let go, with the change
  // gate still held (the save's formatting): reads go on meanwhile, no
  // change begins. It may not take the lock.
  void outside(std::function<void()> work);

 private:
  friend class LockHold;
  friend class Unlocked;
  LockHold& my_hold();  // this thread's hold of this lock, or a bug
  std::timed_mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  std::timed_mutex changes_;  // the change gate, taken before the lock
};

// One hold at an edge: takes the lock, and on leaving releases it and then
// runs the work deferred meanwhile.
class LockHold {
 public:
  // A hold that may change saved state: it waits for a save being
  // formatted. A read (Reads::only) changes nothing saved and waits for the
  // lock alone.
  enum class Reads { only };
  explicit LockHold(ServerLock& lock);
  LockHold(ServerLock& lock, Reads);
  ~LockHold();
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

  // How long this thread's last hold kept the lock, from taking it to
  // letting it go (unlocked sections included): for measurements.
  static std::chrono::nanoseconds last_span();

 private:
  friend class ServerLock;
  friend class Unlocked;
  ServerLock& lock_;
  const bool gated_;  // holds the change gate
  std::chrono::steady_clock::time_point taken_;
  LockHold* outer_;                              // a hold of another lock in this thread
  std::vector<std::pair<const void*, std::function<void()>>> last_;  // under the lock
  std::vector<std::function<void()>> outside_;   // the gate held, not the lock
  std::vector<std::function<void()>> first_;     // this thread's only
  std::vector<std::function<void()>> deferred_;
};

// An unlocked section inside a hold: asserts that the lock is held, lets it
// go (and the change gate with it), and takes both back on leaving. Whatever was found before it must be
// found again afterwards: another thread may have changed or deleted it.
class Unlocked {
 public:
  explicit Unlocked(ServerLock& lock);
  ~Unlocked();
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  ServerLock& lock_;
  bool gated_;
};
