// pipe_splicer.cpp -- splices through a pipe, SIGPIPE held back meanwhile.
#include "pipe_splicer.h"

#include "error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace sys {

namespace {

// What the pipe holds after asking for at least bytes: a user past its share
// of pipe pages, or a size above the system's limit, is refused, and the
// pipe keeps what it has.
std::size_t grow_pipe(int write_end, std::size_t bytes) {
  int got = ::fcntl(write_end, F_SETPIPE_SZ, static_cast<int>(bytes));
  if (got <= 0) got = ::fcntl(write_end, F_GETPIPE_SZ);
  return got > 0 ? static_cast<std::size_t>(got) : 4096;
}

}  // namespace

PipeSplicer::PipeSplicer(std::size_t bytes, std::error_code& ec) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    ec = last_error();
    return;
  }
  read_end_ = Fd(ends[0]);
  write_end_ = Fd(ends[1]);
  capacity_ = grow_pipe(write_end_.get(), bytes);
  // A splice into a connection whose peer left sends SIGPIPE to this thread,
  // also when a later error or a partial count is what the call returns:
  // held back while the pipe lives, and taken back at its end.
  hold_.emplace();
}

PipeSplicer::~PipeSplicer() = default;

long PipeSplicer::move(int from, int to, std::size_t size, std::error_code& ec) {
  ssize_t n;
  do {
    n = ::splice(from, nullptr, to, nullptr, size, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int error = errno;
    // Blocking descriptors only give EAGAIN when their SO_RCVTIMEO or
    // SO_SNDTIMEO passed.
    ec = error == EAGAIN ? std::make_error_code(std::errc::timed_out)
                         : std::error_code(error, std::system_category());
  }
  return static_cast<long>(n);
}

long PipeSplicer::fill(int from, std::error_code& ec) {
  return move(from, write_end_.get(), capacity_, ec);
}

long PipeSplicer::drain(int to, std::size_t size, std::error_code& ec) {
  const long n = move(read_end_.get(), to, size, ec);
  if (n == 0) ec = std::make_error_code(std::errc::broken_pipe);
  return n == 0 ? -1 : n;
}

}  // namespace sys
