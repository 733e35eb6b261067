// server_lock.cpp -- the owner-aware server lock and its two guards.
#include "server_lock.h"

#include <cstdio>
#include <cstdlib>

namespace {
// The hold of the edge this thread is in; deferred work joins it.
thread_local LockHold* current_hold = nullptr;
thread_local std::chrono::nanoseconds last_hold_span{0};

[[noreturn]] void lock_bug(const char* what) {
  std::fprintf(stderr, "server lock: %s\n", what);
  std::abort();
}
}  // namespace

void ServerLock::lock() {
  if (held_by_me()) lock_bug("taken twice by one thread");
  mutex_.lock();
  owner_.store(std::this_thread::get_id());
}

void ServerLock::unlock() {
  if (!held_by_me()) lock_bug("released by a thread that does not hold it");
  owner_.store(std::thread::id());
  mutex_.unlock();
}

bool ServerLock::try_lock_for(std::chrono::milliseconds timeout) {
  if (held_by_me()) lock_bug("taken twice by one thread");
  const auto until = std::chrono::steady_clock::now() + timeout;
  if (!changes_.try_lock_until(until)) return false;
  if (!mutex_.try_lock_until(until)) {
    changes_.unlock();
    return false;
  }
  owner_.store(std::this_thread::get_id());
  return true;
}

bool ServerLock::held_by_me() const { return owner_.load() == std::this_thread::get_id(); }

LockHold& ServerLock::my_hold() {
  if (!held_by_me() || !current_hold || &current_hold->lock_ != this)
    lock_bug("work deferred without a hold of the lock");
  return *current_hold;
}

void ServerLock::defer(std::function<void()> work) { my_hold().deferred_.push_back(std::move(work)); }

void ServerLock::defer_first(std::function<void()> work) {
  my_hold().first_.push_back(std::move(work));
}

void ServerLock::outside(std::function<void()> work) {
  LockHold& h = my_hold();
  if (!h.gated_) lock_bug("a save formatted in a hold that reads only");
  h.outside_.push_back(std::move(work));
}

void ServerLock::at_release(const void* key, std::function<void()> work) {
  LockHold& h = my_hold();
  for (const auto& w : h.last_)
    if (w.first == key) return;
  h.last_.emplace_back(key, std::move(work));
}

LockHold::LockHold(ServerLock& lock) : lock_(lock), gated_(true), outer_(current_hold) {
  // The gate first, always: a thread that has the lock never waits for it.
  if (lock_.held_by_me()) lock_bug("taken twice by one thread");
  lock_.changes_.lock();
  lock_.lock();
  taken_ = std::chrono::steady_clock::now();
  current_hold = this;
}

LockHold::LockHold(ServerLock& lock, Reads) : lock_(lock), gated_(false), outer_(current_hold) {
  lock_.lock();
  taken_ = std::chrono::steady_clock::now();
  current_hold = this;
}

LockHold::~LockHold() {
  // Still held: each may add more (a save formatted defers its write).
  for (std::size_t k = 0; k < last_.size(); ++k) {
    auto work = std::move(last_[k].second);
    work();
  }
  current_hold = outer_;
  last_hold_span = std::chrono::steady_clock::now() - taken_;
  lock_.unlock();
  for (auto& w : outside_) w();
  if (gated_) lock_.changes_.unlock();
  for (auto& w : first_) w();
  for (auto& w : deferred_) w();
}

std::chrono::nanoseconds LockHold::last_span() { return last_hold_span; }

Unlocked::Unlocked(ServerLock& lock) : lock_(lock) {
  if (!lock_.held_by_me()) lock_bug("unlocked section without the lock");
  // A hold of this lock in this thread that holds the gate lets it go too,
  // so that changes go on while it waits.
  gated_ = current_hold && &current_hold->lock_ == &lock_ && current_hold->gated_;
  lock_.unlock();
  if (gated_) lock_.changes_.unlock();
}

Unlocked::~Unlocked() {
  if (gated_) lock_.changes_.lock();
  lock_.lock();
}
