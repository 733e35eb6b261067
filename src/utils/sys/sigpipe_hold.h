// sigpipe_hold.h -- SIGPIPE held back in one thread while a library writes
// to sockets with plain write(2), which has no MSG_NOSIGNAL.
#pragma once

namespace sys {

// While the object lives, SIGPIPE is blocked in the thread that made it, so
// that a write into a connection that was shut or that its peer left gives
// EPIPE and ends nothing; a SIGPIPE pending at the end is taken back before
// the thread's mask is restored. A thread that blocked SIGPIPE itself keeps
// its mask and what is pending. One thread uses it, from construction to
// destruction.
class SigpipeHold {
 public:
  SigpipeHold();
  ~SigpipeHold();
  SigpipeHold(const SigpipeHold&) = delete;
  SigpipeHold& operator=(const SigpipeHold&) = delete;

 private:
  bool was_blocked_ = false;
};

}  // namespace sys
