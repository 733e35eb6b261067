// pipe_splicer.h -- a pipe of its own through which one thread moves a
// stream from one socket to another inside the kernel (splice), so that the
// bytes are never copied through the process.
#pragma once

#include "fd.h"
#include "sigpipe_hold.h"

#include <cstddef>
#include <optional>
#include <system_error>

namespace sys {

// splice has no MSG_NOSIGNAL: while the object lives, SIGPIPE is held back
// in the thread that made it, so that a peer that left gives EPIPE; a
// SIGPIPE pending then is taken back before the thread's mask is restored.
// A thread that blocked SIGPIPE itself keeps its mask and what is pending.
// One thread uses it, from construction to destruction.
//
// A socket's receive and send limits (set_receive_limit, set_send_limit)
// bound its splices as they bound receive and send: past them a splice
// fails with std::errc::timed_out.
class PipeSplicer {
 public:
  // A pipe that holds at least `bytes` where the system grants it, else as
  // much as the pipe was given; invalid (ec set) when no pipe could be made.
  PipeSplicer(std::size_t bytes, std::error_code& ec);
  ~PipeSplicer();
  PipeSplicer(const PipeSplicer&) = delete;
  PipeSplicer& operator=(const PipeSplicer&) = delete;

  bool valid() const { return read_end_.valid(); }
  // The bytes the pipe holds.
  std::size_t capacity() const { return capacity_; }

  // Into the empty pipe from the socket `from`, at most what the pipe holds
  // (what the sender has sent, once one byte is there): the count, 0 at the
  // end of the input, -1 on failure (std::errc::invalid_argument: this
  // descriptor cannot be spliced).
  long fill(int from, std::error_code& ec);
  // Out of the pipe into the socket `to`, at most size bytes of what fill
  // put in: the count (more than 0), or -1 on failure.
  long drain(int to, std::size_t size, std::error_code& ec);

 private:
  long move(int from, int to, std::size_t size, std::error_code& ec);

  Fd read_end_, write_end_;
  std::size_t capacity_ = 0;
  std::optional<SigpipeHold> hold_;  // once the pipe is made
};

}  // namespace sys
