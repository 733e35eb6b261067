// socket.cpp -- thin wrappers over the BSD socket calls.
#include "socket.h"

#include "error.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace sys {

namespace {

// Callers pass host byte order; htonl and htons turn the address and port into network order, so
// port 8080 (0x1F90) is stored as the bytes 0x1F, 0x90.
sockaddr_in ipv4(Ipv4 addr, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(addr);
  sa.sin_port = htons(port);
  return sa;
}

// Always false, so a caller can write call() == 0 || fail(ec), and ec is left untouched when the
// call succeeded.
bool fail(std::error_code& ec) {
  ec = last_error();
  return false;
}

// Every socket of this module blocks, so a call that would block only comes
// back when its SO_RCVTIMEO or SO_SNDTIMEO passed.
std::error_code io_error() {
  if (errno == EAGAIN || errno == EWOULDBLOCK) return std::make_error_code(std::errc::timed_out);
  return last_error();
}

bool set_limit(int fd, int option, std::chrono::milliseconds limit, std::error_code& ec) {
  timeval tv{};
  // A zero or negative limit leaves tv all zero, which the kernel takes as no timeout. For
  // example, 2500 ms gives tv_sec 2 and tv_usec 500000.
  if (limit.count() > 0) {
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
  }
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0 || fail(ec);
}

using clock = std::chrono::steady_clock;

// Milliseconds left until end for poll(2), at most what an int holds; -1
// for no end.
int poll_timeout(bool forever, clock::time_point end) {
  if (forever) return -1;
  // Rounding up means 0.4 ms left polls for 1 ms, not 0, so it cannot spin on polls of zero length
  // just before end. A time already past gives 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - clock::now());
  if (left.count() < 0) return 0;
  // Clamped because poll takes an int. A longer wait is finished by the loop in poll_one.
  return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

// Polls one descriptor for events until end: 1 with revents, 0 at the end,
// -1 on failure; interrupted polls go on with the time left.
int poll_one(int fd, short events, std::chrono::milliseconds limit, short& revents,
             std::error_code& ec) {
  const bool forever = limit.count() < 0;
  // With no end the time point is never read, so its default value does not matter.
  const auto end = forever ? clock::time_point() : clock::now() + limit;
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, poll_timeout(forever, end));
    if (r > 0) {
      revents = p.revents;
      return 1;
    }
    // A limit longer than one poll can wait takes several.
    if (r == 0 && (forever || clock::now() >= end)) return 0;
    if (r == 0) continue;
    // On EINTR the loop polls again with the time still left until the fixed end, so signals never
    // lengthen the total wait.
    if (errno != EINTR) {
      ec = last_error();
      return -1;
    }
  }
}

}  // namespace

Fd tcp_socket(std::error_code& ec) {
  // The close-on-exec flag is set in the same call that makes the socket, so there is never a
  // moment when it is missing.
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) ec = last_error();
  return fd;
}

Fd udp_socket(std::error_code& ec) {
  Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) ec = last_error();
  return fd;
}

bool bind_to(int fd, Ipv4 addr, std::uint16_t port, std::error_code& ec) {
  const sockaddr_in sa = ipv4(addr, port);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 || fail(ec);
}

bool listen_on(int fd, int backlog, std::error_code& ec) {
  return ::listen(fd, backlog) == 0 || fail(ec);
}

bool connect_to(int fd, Ipv4 addr, std::uint16_t port, std::chrono::milliseconds limit,
                std::error_code& ec) {
  const int flags = ::fcntl(fd, F_GETFL);
  // The flags are saved so they can be restored at the end. While the socket is non-blocking,
  // connect returns at once with EINPROGRESS, so the wait is bounded by this code's limit and not
  // by the system's.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return fail(ec);
  const sockaddr_in sa = ipv4(addr, port);
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
  if (!ok) {
    // In progress (or interrupted, which goes on the same way): its outcome
    // is SO_ERROR once the socket is writable.
    if (errno != EINPROGRESS && errno != EINTR) {
      ec = last_error();
    } else {
      short revents = 0;
      const int r = poll_one(fd, POLLOUT, limit, revents, ec);
      // When r is -1, poll_one has already set ec.
      if (r == 0) ec = std::make_error_code(std::errc::timed_out);
      if (r == 1) {
        int error = 0;
        socklen_t len = sizeof error;
        // SO_ERROR gives the connection's pending outcome and clears it.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
          ec = last_error();
        else if (error != 0)
          ec = std::error_code(error, std::system_category());
        else
          ok = true;
      }
    }
  }
  // A failure to restore the flags is reported only after a successful connect; otherwise ec keeps
  // the connect's own reason.
  if (::fcntl(fd, F_SETFL, flags) < 0 && ok) return fail(ec);
  return ok;
}

Wait wait_readable(int fd, std::chrono::milliseconds limit, std::error_code& ec) {
  short revents = 0;
  const int r = poll_one(fd, POLLIN, limit, revents, ec);
  if (r < 0) return Wait::failed;
  if (r == 0) return Wait::timeout;
  // Without POLLIN, only POLLERR, POLLHUP or POLLNVAL woke the poll.
  return (revents & POLLIN) ? Wait::ready : Wait::error_event;
}

Fd accept_one(int fd, Ipv4& peer, std::error_code& ec) {
  for (;;) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // Each retry after EINTR starts again with a fresh address buffer and length.
    const int c = ::accept4(fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    if (c >= 0) {
      peer = sa.sin_family == AF_INET ? ntohl(sa.sin_addr.s_addr) : 0;
      return Fd(c);
    }
    if (errno != EINTR) {
      ec = last_error();
      return Fd();
    }
  }
}

long receive(int fd, char* buffer, std::size_t size, std::error_code& ec) {
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, size, 0);
    // Zero is passed back as the peer's end, or as an empty read when size is 0.
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) {
      ec = io_error();
      return -1;
    }
  }
}

bool send_all(int fd, std::string_view bytes, std::error_code& ec) {
  while (!bytes.empty()) {
    // If the 10 bytes sent take 6, the view moves past them and the next send offers the last 4.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ec = io_error();
      return false;
    }
    // A send that takes nothing would loop for ever, so it is treated as a broken connection.
    if (n == 0) {
      ec = std::make_error_code(std::errc::broken_pipe);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool send_datagram(int fd, Ipv4 addr, std::uint16_t port, std::string_view bytes,
                   std::error_code& ec) {
  const sockaddr_in sa = ipv4(addr, port);
  for (;;) {
    // MSG_DONTWAIT applies to this call only, so the socket itself stays blocking. A datagram is
    // sent whole or not at all, so a partial count needs no handling.
    const ssize_t n = ::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (n >= 0) return true;
    if (errno != EINTR) return fail(ec);
  }
}

bool set_receive_limit(int fd, std::chrono::milliseconds limit, std::error_code& ec) {
  return set_limit(fd, SO_RCVTIMEO, limit, ec);
}

bool set_send_limit(int fd, std::chrono::milliseconds limit, std::error_code& ec) {
  return set_limit(fd, SO_SNDTIMEO, limit, ec);
}

bool shut_down(int fd, std::error_code& ec) {
  return ::shutdown(fd, SHUT_RDWR) == 0 || fail(ec);
}

bool set_receive_buffer(int fd, int bytes, std::error_code& ec) {
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0 || fail(ec);
}

bool set_send_buffer(int fd, int bytes, std::error_code& ec) {
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0 || fail(ec);
}

bool join_group(int fd, Ipv4 group, std::error_code& ec) {
  ip_mreq req{};
  req.imr_multiaddr.s_addr = htonl(group);
  // INADDR_ANY lets the kernel choose the interface.
  req.imr_interface.s_addr = htonl(INADDR_ANY);
  return ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) == 0 || fail(ec);
}

bool peer_address(int fd, Ipv4& addr, std::error_code& ec) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return fail(ec);
  // A socket of another family is refused here, so addr is only ever set to an IPv4 peer.
  if (peer.sin_family != AF_INET) {
    ec = std::make_error_code(std::errc::address_family_not_supported);
    return false;
  }
  addr = ntohl(peer.sin_addr.s_addr);
  return true;
}

}  // namespace sys
