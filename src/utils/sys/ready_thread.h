// ready_thread.h -- starting a worker that nobody joins on a thread that is
// already waiting for one, so that the caller (a servant in the middle of a
// call) hands the work over instead of paying for a new thread.
#pragma once

#include <functional>
#include <memory>

namespace sys {

namespace detail {
// Gives work to a waiting thread, or to a new one when none waits. False
// when neither could be had; the work then never runs.
bool hand_over(std::function<void()>& work) noexcept;
}  // namespace detail

// As start_detached (detached.h): body runs with the job on a thread of its
// own, which owns the job from the moment it runs; false when no thread
// could be had, the job then staying with the caller, untouched. The
// thread is one left waiting by earlier work where there is one: each
// thread, once its work is done, waits for the next unless another already
// waits; and a thread that takes work while other work still runs first
// leaves a new one waiting, so that overlapping callers find one too.
template <typename Job>
bool start_ready(void (*body)(std::unique_ptr<Job>), std::unique_ptr<Job>& job) noexcept {
  Job* const handed = job.release();
  try {
    std::function<void()> work = [body, handed] { body(std::unique_ptr<Job>(handed)); };
    if (detail::hand_over(work)) return true;
  } catch (...) {
    // The work was never made, so it never reached a thread.
  }
  job.reset(handed);
  return false;
}

}  // namespace sys
