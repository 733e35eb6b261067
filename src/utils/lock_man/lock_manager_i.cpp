// lock_manager_i.cpp -- the latch servant and its factory.
#include "lock_manager_i.h"

#include "broker.h"

#include <cerrno>
#include <ctime>

namespace {
thread_local int given_up = 0;
}  // namespace

lock_manager_i::lock_manager_i() { sem_init(&latch_, 0, 0); }

int lock_manager_i::given_up_in_this_thread() { return given_up; }

lock_manager_i::~lock_manager_i() { sem_destroy(&latch_); }

lock_manager_status lock_manager_i::wait() {
  while (sem_wait(&latch_) != 0 && errno == EINTR) {
  }
  sem_post(&latch_);  // stays open for any later wait
  // The semaphore orders this read after the store in release.
  const lock_manager_status status = status_.load();
  step_done(waited_);
  return status;
}

bool lock_manager_i::wait_for(std::chrono::milliseconds limit, lock_manager_status& status) {
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  const long long ns = until.tv_nsec + static_cast<long long>(limit.count()) * 1000000LL;
  until.tv_sec += static_cast<time_t>(ns / 1000000000LL);
  until.tv_nsec = static_cast<long>(ns % 1000000000LL);
  int r;
  while ((r = sem_timedwait(&latch_, &until)) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    waited_in_vain_.store(std::this_thread::get_id());
    return false;
  }
  sem_post(&latch_);
  status = status_.load();
  step_done(waited_);
  return true;
}

void lock_manager_i::release(lock_manager_status status) {
  bool expected = false;
  if (released_.compare_exchange_strong(expected, true)) {
    // A gateway's report comes on a dispatch thread, never the waiter's.
    if (waited_in_vain_.load() == std::this_thread::get_id()) ++given_up;
    status_.store(status);
    sem_post(&latch_);
  }
  step_done(dispatched_);
}

void lock_manager_i::step_done(std::atomic<bool>& step) {
  if (step.exchange(true)) return;  // each step counts once
  // The second of the two steps retires the object; a later call on it fails
  // at the caller with the broker's OBJECT_NOT_EXIST. The count is the last
  // thing the first step touches: once it is in, the other thread may retire
  // the object and the servant may be gone.
  if (steps_.fetch_add(1) + 1 != 2) return;
  // The latch has done its work: a failure to retire it (the broker is
  // shutting down) must not turn the status into a failure.
  try {
    broker::per_call_poa()->deactivate_object(oid_.in());
  } catch (const CORBA::Exception&) {
  }
}

lock_manager_ptr create_lm() {
  lock_manager_i* servant = nullptr;
  return create_lm(servant);
}

lock_manager_ptr create_lm(lock_manager_i*& servant) {
  servant = nullptr;
  lock_manager_i* latch = new lock_manager_i;
  auto* tie = new lock_managerlock_manager_i(latch, true);
  // A random id: whoever could name a latch could end someone else's copy.
  PortableServer::POA_ptr poa = broker::per_call_poa();
  CORBA::Object_var ref = broker::activate_random(poa, tie);
  if (CORBA::is_nil(ref)) throw CORBA::NO_RESOURCES();  // the tie and latch are gone
  latch->oid_ = poa->reference_to_id(ref.in());
  servant = latch;
  return lock_manager::_narrow(ref.in());
}
