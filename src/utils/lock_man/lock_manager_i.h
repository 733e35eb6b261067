// lock_manager_i.h -- the completion latch: created closed by the thread that
// will wait on it, opened once by a gateway's remote release.
#pragma once

#include "lock_manager.hh"

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <thread>

class lock_manager_i;
lock_manager_ptr create_lm();
lock_manager_ptr create_lm(lock_manager_i*& servant);

class lock_manager_i {
 public:
  lock_manager_i();
  ~lock_manager_i();
  lock_manager_i(const lock_manager_i&) = delete;
  lock_manager_i& operator=(const lock_manager_i&) = delete;

  // Blocks until release has arrived (at once if it came first) and returns
  // the status it stored. Never call it inside a dispatch.
  lock_manager_status wait();

  // Waits at most limit for the release: true with its status, false when
  // none came (the latch stays open for a later wait). To give up on a
  // latch for good, release it with lm_failed and wait.
  bool wait_for(std::chrono::milliseconds limit, lock_manager_status& status);

  // Stores the status and opens the latch; a second release changes nothing.
  void release(lock_manager_status status);

  // The latches this thread has given up on: released first by the thread
  // that had waited on them in vain (a wait_for that no release ended). The
  // transfer behind such a latch may still be running, and its gateway's
  // report will find no latch.
  static int given_up_in_this_thread();

 private:
  friend lock_manager_ptr create_lm(lock_manager_i*& servant);
  void step_done(std::atomic<bool>& step);

  PortableServer::ObjectId_var oid_;  // set by create_lm before the reference leaves it

  // A semaphore, not a mutex: the thread that opens it is not the one that
  // closed it.
  sem_t latch_;
  std::atomic<lock_manager_status> status_{lm_failed};
  std::atomic<bool> released_{false};
  std::atomic<bool> waited_{false};
  std::atomic<bool> dispatched_{false};
  std::atomic<int> steps_{0};  // waited_ and dispatched_ that are in
  std::atomic<std::thread::id> waited_in_vain_{};  // the thread whose wait_for timed out
};

using lock_managerlock_manager_i = POA_lock_manager_tie<lock_manager_i>;

// A new latch object, closed, served by this process under a random object
// id; the caller owns the reference. The object is deactivated once its
// wait has returned and its release has been dispatched (then the servant
// is gone too). The second form also hands out the servant, for a waiter in
// this process. Raises CORBA::NO_RESOURCES, with no object made, when no
// random id can be had.
lock_manager_ptr create_lm();
lock_manager_ptr create_lm(lock_manager_i*& servant);
