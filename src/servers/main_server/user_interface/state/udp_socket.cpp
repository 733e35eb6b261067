// udp_socket.cpp -- getaddrinfo, socket, bind, sendto.
#include "udp_socket.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

// Only the first IPv4 result is used. getaddrinfo is given no service, so the port is set
// afterwards in network byte order (9000 becomes htons(9000)). Any lookup error gives nothing.
std::optional<sockaddr_in> resolve_ipv4(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  sockaddr_in addr{};
  std::memcpy(&addr, found->ai_addr, sizeof addr);
  freeaddrinfo(found);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

// Once fd_ is set, later calls return true without making a new socket. Binding to INADDR_ANY with
// port 0 lets the system choose the local port. A failed socket or bind leaves fd_ at -1, so the
// next call tries again.
bool UdpSocket::open() {
  if (fd_ >= 0) return true;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

// With no open socket the datagram is dropped. MSG_NOSIGNAL keeps a send error from raising
// SIGPIPE, and the result of sendto is discarded.
void UdpSocket::send_to(const sockaddr_in& dest, const std::string& bytes) {
  if (fd_ < 0) return;
  // MSG_DONTWAIT as well: a full send buffer drops the datagram.
  (void)::sendto(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
}
