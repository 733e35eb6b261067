// udp_monitor.h -- bed::UdpListener: a monitor's UDP socket on loopback
// that collects the datagrams a server sends it.
#pragma once

#include <string>
#include <vector>

namespace bed {

class UdpListener {
 public:
  UdpListener();  // bound to 127.0.0.1 on a port of the kernel's choice
  ~UdpListener();
  UdpListener(const UdpListener&) = delete;
  UdpListener& operator=(const UdpListener&) = delete;

  int port() const { return port_; }
  // The datagrams that arrive until none has come for quiet_ms (the first
  // may take first_ms).
  std::vector<std::string> collect(int first_ms = 10000, int quiet_ms = 500);
  // Datagrams until one equals last (or none came for wait_ms).
  std::vector<std::string> until(const std::string& last, int wait_ms = 20000);

 private:
  // One datagram, or false when none came within wait_ms.
  bool next(int wait_ms, std::vector<std::string>& out);

  int fd_ = -1;
  int port_ = 0;
};

}  // namespace bed
