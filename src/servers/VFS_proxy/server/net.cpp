// net.cpp -- thin wrappers over the BSD socket calls of the relay.
#include "net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace net {

// Self-assignment is skipped, since reset would otherwise close the very descriptor about to be
// taken; the source is left at -1 so its destructor closes nothing.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// Setting fd_ to -1 after the close turns later calls and the destructor into no-ops, so each
// descriptor is closed at most once.
void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// addr is written only on Lookup::ok. EAI_NODATA and EAI_ADDRFAMILY map to no_address, and every
// other getaddrinfo failure maps to no_answer. The first AF_INET entry in the list wins, converted
// to host byte order.
Lookup lookup_ipv4(const std::string& host, uint32_t& addr) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
  if (rc != 0) {
    // The name exists but has no IPv4 address.
    if (rc == EAI_NODATA || rc == EAI_ADDRFAMILY) return Lookup::no_address;
    return Lookup::no_answer;
  }
  // Stays no_address when getaddrinfo succeeded yet listed no IPv4 entry.
  Lookup found = Lookup::no_address;
  for (addrinfo* ai = result; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addr) {
      addr = ntohl(reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr);
      found = Lookup::ok;
      break;
    }
  }
  freeaddrinfo(result);
  return found;
}

std::string dotted(uint32_t addr) {
  return std::to_string(addr >> 24) + "." + std::to_string((addr >> 16) & 0xFF) + "." +
         std::to_string((addr >> 8) & 0xFF) + "." + std::to_string(addr & 0xFF);
}

namespace {
// Takes host byte order and converts both address and port to network order for the socket calls.
sockaddr_in ipv4(uint32_t addr, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(addr);
  sa.sin_port = htons(port);
  return sa;
}
}  // namespace

Fd tcp_socket() { return Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }
Fd udp_socket() { return Fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)); }

bool bind_to(int fd, uint32_t addr, uint16_t port) {
  sockaddr_in sa = ipv4(addr, port);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

bool listen_on(int fd, int backlog) { return ::listen(fd, backlog) == 0; }

// The deadline is fixed once, so a retry after EINTR polls only for the time left instead of
// restarting the whole limit.
Wait wait_readable(int fd, std::chrono::milliseconds limit) {
  using clock = std::chrono::steady_clock;
  const auto end = clock::now() + limit;
  for (;;) {
    // Rounding up keeps poll from returning before the deadline: 0.4 ms left becomes 1 ms, not 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end - clock::now());
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return Wait::error;
    }
    if (rc == 0) return Wait::timeout;
    // Wait::other covers events without POLLIN, such as POLLERR or POLLHUP on their own.
    return (p.revents & POLLIN) ? Wait::ready : Wait::other;
  }
}

Fd accept_one(int fd, uint32_t& peer) {
  for (;;) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int c = ::accept4(fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    if (c >= 0) {
      // peer is set to 0 when the accepted address is not AF_INET.
      peer = sa.sin_family == AF_INET ? ntohl(sa.sin_addr.s_addr) : 0;
      return Fd(c);
    }
    if (errno != EINTR) return Fd();
  }
}

bool connect_to(int fd, uint32_t addr, uint16_t port) {
  sockaddr_in sa = ipv4(addr, port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return true;
  // Any failure other than EINTR is final.
  if (errno != EINTR) return false;
  // An interrupted connect goes on in the background: wait for its outcome.
  pollfd p{fd, POLLOUT, 0};
  // Writability means the connect has finished either way; SO_ERROR then tells success from
  // failure.
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  int err = 0;
  socklen_t len = sizeof err;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

bool set_receive_buffer(int fd, int bytes) {
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

bool set_send_buffer(int fd, int bytes) {
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

bool join_group(int fd, uint32_t group) {
  ip_mreq req{};
  req.imr_multiaddr.s_addr = htonl(group);
  req.imr_interface.s_addr = htonl(INADDR_ANY);
  return ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) == 0;
}

// Retries only EINTR; any other failure returns -1 with errno as recv left it.
long read_some(int fd, char* buf, std::size_t size) {
  for (;;) {
    ssize_t n = ::recv(fd, buf, size, 0);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

bool write_all(int fd, const char* buf, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE.
    ssize_t n = ::send(fd, buf, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte send counts as failure, so the loop cannot spin without progress.
    if (n <= 0) return false;
    buf += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace net
