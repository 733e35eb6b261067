// udp_monitor.cpp -- bed::UdpListener: the socket, bound and read with poll.
#include "udp_monitor.h"

#include "bed.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bed {

UdpListener::UdpListener() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
  sockaddr_in sa = ipv4("127.0.0.1", 0);
  bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
}

UdpListener::~UdpListener() { close(fd_); }

bool UdpListener::next(int wait_ms, std::vector<std::string>& out) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return false;
  char buf[2048];
  const ssize_t n = recv(fd_, buf, sizeof buf, 0);
  if (n > 0) out.emplace_back(buf, static_cast<std::size_t>(n));
  return true;
}

std::vector<std::string> UdpListener::collect(int first_ms, int quiet_ms) {
  std::vector<std::string> out;
  for (int wait = first_ms; next(wait, out); wait = quiet_ms) {
  }
  return out;
}

std::vector<std::string> UdpListener::until(const std::string& last, int wait_ms) {
  std::vector<std::string> out;
  while (next(wait_ms, out))
    if (!out.empty() && out.back() == last) break;
  return out;
}

}  // namespace bed
