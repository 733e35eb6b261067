// udp_socket.h -- the notifier's socket calls, kept in one place: an
// unconnected, non-blocking IPv4 datagram socket and one send.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>

// The IPv4 address of host (a name or a dotted address) and port; nothing
// when the host cannot be resolved.
std::optional<sockaddr_in> resolve_ipv4(const std::string& host, int port);

class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Opens the socket bound to any address and a port the system chooses.
  bool open();
  bool is_open() const { return fd_ >= 0; }
  // One datagram; never blocks, the outcome is not reported.
  void send_to(const sockaddr_in& dest, const std::string& bytes);

 private:
  int fd_ = -1;
};
