// udp_listener.h -- the monitor's side of the notifier for end-to-end tests:
// datagrams collected on a loopback port, and the local calendar fields of a
// time as a client sends them.
#pragma once

#include "bed.h"
#include "uinterf.hh"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

// A UDP socket on loopback that collects datagrams.
struct UdpListener {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int port = 0;
  UdpListener() {
    sockaddr_in sa = bed::ipv4("127.0.0.1", 0);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  ~UdpListener() { close(fd); }
  // Datagrams until one equals last (or none came for wait_ms).
  std::vector<std::string> until(const std::string& last, int wait_ms = 20000) {
    std::vector<std::string> out;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, wait_ms) <= 0) return out;
      char buf[2048];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0) out.emplace_back(buf, static_cast<std::size_t>(n));
      if (!out.empty() && out.back() == last) return out;
    }
  }
};

inline std::string dgram(const std::string& subject, int code, const std::string& value) {
  return subject + "\n" + std::to_string(code) + "\n" + value + std::string(1, '\0');
}

inline req_time local(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return {RTYPE_ABSOLUTE,
          static_cast<CORBA::Short>(tm.tm_year + 1900),
          static_cast<CORBA::Short>(tm.tm_mon + 1),
          static_cast<CORBA::Short>(tm.tm_mday),
          static_cast<CORBA::Short>(tm.tm_hour),
          static_cast<CORBA::Short>(tm.tm_min),
          static_cast<CORBA::Short>(tm.tm_sec)};
}
