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

// Receives at most size bytes: the count, 0 at the peer's end, -1 on failure
// (std::errc::timed_out when the socket's receive limit passed first).
long receive(int fd, char* buffer, std::size_t size, std::error_code& ec);

// Sends every byte, continuing after partial sends; false when the
// connection failed first (a peer that left gives EPIPE, not SIGPIPE) or
// the socket's send limit passed without a byte taken (std::errc::timed_out).
bool send_all(int fd, std::string_view bytes, std::error_code& ec);

// Bounds each later receive, or each send, on fd: one that has waited that
// long with no byte moving fails with std::errc::timed_out; every byte that
// moves starts the wait again. The kernel keeps the time, so a receive or
// send that need not wait costs nothing more. Zero or less: no bound.
bool set_receive_limit(int fd, std::chrono::milliseconds limit, std::error_code& ec);
bool set_send_limit(int fd, std::chrono::milliseconds limit, std::error_code& ec);

// Sends one datagram without ever waiting: a full socket buffer is a failure
// (EAGAIN), not a wait. For an unconnected datagram socket.
bool send_datagram(int fd, Ipv4 addr, std::uint16_t port, std::string_view bytes,
                   std::error_code& ec);

bool set_receive_buffer(int fd, int bytes, std::error_code& ec);
bool set_send_buffer(int fd, int bytes, std::error_code& ec);
// Joins a multicast group on the default interface.
bool join_group(int fd, Ipv4 group, std::error_code& ec);

// Ends both directions of a connection at once: a thread waiting on it, to
// receive or to send, wakes to its end. The descriptor stays open (its
// owner closes it), so shutting one still in use is safe, as closing is not.
bool shut_down(int fd, std::error_code& ec);

// The address of the socket's peer; false when it has none or no IPv4 one.
bool peer_address(int fd, Ipv4& addr, std::error_code& ec);

}  // namespace sys
