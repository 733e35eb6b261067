// socket.h -- the socket calls of every program: each retries what a signal
// interrupted, never raises SIGPIPE, and keeps the reason of a failure in
// the std::error_code it is given (set on failure only).
#pragma once

#include "fd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace sys {

// An IPv4 address in host byte order.
using Ipv4 = std::uint32_t;

// A new IPv4 stream or datagram socket, closed on exec; invalid on failure.
Fd tcp_socket(std::error_code& ec);
Fd udp_socket(std::error_code& ec);

bool bind_to(int fd, Ipv4 addr, std::uint16_t port, std::error_code& ec);
bool listen_on(int fd, int backlog, std::error_code& ec);

// Connects, waiting at most limit for the peer to answer (a negative limit
// waits as long as the system does); signals neither end nor restart the
// wait. Past the limit ec is std::errc::timed_out. The socket stays blocking.
bool connect_to(int fd, Ipv4 addr, std::uint16_t port, std::chrono::milliseconds limit,
                std::error_code& ec);

enum class Wait {
  ready,        // readable: data, the peer's end, or an error a receive will tell
  timeout,      // nothing within the limit
  failed,       // poll itself failed (ec)
  error_event,  // poll reported an error or hang-up without anything to read
};
// Waits until fd is readable, for at most limit (negative: for ever).
Wait wait_readable(int fd, std::chrono::milliseconds limit, std::error_code& ec);

// Accepts one connection, closed on exec; peer gets its IPv4 address (0 for
// another family). Invalid on failure.
Fd accept_one(int fd, Ipv4& peer, std::error_code& ec);

// Receives at most size bytes: the count, 0 at the peer's end, -1 on failure.
long receive(int fd, char* buffer, std::size_t size, std::error_code& ec);

// Sends every byte, continuing after partial sends; false when the
// connection failed first (a peer that left gives EPIPE, not SIGPIPE).
bool send_all(int fd, std::string_view bytes, std::error_code& ec);

// Sends one datagram without ever waiting: a full socket buffer is a failure
// (EAGAIN), not a wait. For an unconnected datagram socket.
bool send_datagram(int fd, Ipv4 addr, std::uint16_t port, std::string_view bytes,
                   std::error_code& ec);

bool set_receive_buffer(int fd, int bytes, std::error_code& ec);
bool set_send_buffer(int fd, int bytes, std::error_code& ec);
// Joins a multicast group on the default interface.
bool join_group(int fd, Ipv4 group, std::error_code& ec);

// The address of the socket's peer; false when it has none or no IPv4 one.
bool peer_address(int fd, Ipv4& addr, std::error_code& ec);

// A pipe, both ends closed on exec.
bool make_pipe(Fd& read_end, Fd& write_end, std::error_code& ec);
// Asks for a pipe buffer of at least bytes; the kernel may refuse.
bool set_pipe_size(int fd, int bytes, std::error_code& ec);
// Moves at most size bytes from one descriptor to another inside the kernel
// (one of them a pipe): the count, 0 at the end of the input, -1 on failure
// (EINVAL: the kernel cannot splice these two). A socket whose peer left
// gives EPIPE, never SIGPIPE.
long splice_some(int from, int to, std::size_t size, std::error_code& ec);

// The bytes a connected socket holds that a receive would return at once
// (0 when none, or when the system does not say).
long bytes_waiting(int fd);

// A pipe of its own, at the largest size the system allows, for moving a
// stream from one descriptor to another inside the kernel. splice has no
// MSG_NOSIGNAL: SIGPIPE is held back in the calling thread for the object's
// whole life, so that a peer that left gives EPIPE, and a SIGPIPE that this
// raised is taken back before the thread's mask is restored. One thread
// uses it, from construction to destruction.
class PipeSplicer {
 public:
  explicit PipeSplicer(std::error_code& ec);
  ~PipeSplicer();
  PipeSplicer(const PipeSplicer&) = delete;
  PipeSplicer& operator=(const PipeSplicer&) = delete;

  // False when no pipe could be made (ec says why).
  bool valid() const { return read_end_.valid(); }
  // The bytes the pipe holds.
  std::size_t capacity() const { return capacity_; }
  // Into the pipe from `from`, at most what the pipe holds: the count, 0 at
  // the end of the input, -1 on failure (EINVAL: not spliceable).
  long fill(int from, std::error_code& ec);
  // Out of the pipe into `to`, at most size bytes: the count or -1. more:
  // the caller sends again at once, so a part-filled segment may wait for
  // it (SPLICE_F_MORE); without it the connection sends what it has.
  long drain(int to, std::size_t size, bool more, std::error_code& ec);

 private:
  long move(int from, int to, std::size_t size, unsigned flags, std::error_code& ec);

  Fd read_end_, write_end_;
  std::size_t capacity_ = 0;
  bool broke_ = false;  // a splice met a peer that left
  bool was_blocked_ = false;  // SIGPIPE was blocked before
};

}  // namespace sys
