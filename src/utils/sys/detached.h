// detached.h -- the one way our programs start a worker thread that nobody
// joins.
#pragma once

#include <exception>
#include <memory>
#include <thread>

namespace sys {

// Starts a detached thread running body with the job, which the thread owns
// from the moment it runs. False when no thread could be started, whatever
// the failure (no resources, no memory, anything else): the job then stays
// with the caller, untouched, to be undone.
template <typename Job>
bool start_detached(void (*body)(std::unique_ptr<Job>), std::unique_ptr<Job>& job) noexcept {
  Job* const handed = job.release();
  try {
    std::thread([body, handed] { body(std::unique_ptr<Job>(handed)); }).detach();
    return true;
  } catch (...) {
    // Nothing ran: the lambda, and with it the pointer, never reached a thread.
  }
  job.reset(handed);
  return false;
}

}  // namespace sys
