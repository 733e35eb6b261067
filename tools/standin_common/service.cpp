// service.cpp -- the stand-ins' process set-up: command line's end, signals,
// sockets.
#include "service.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <thread>

namespace standin {

namespace {

void wait_and_end(sigset_t signals, const char* program, void (*unregister)()) {
  int sig = 0;
  sigwait(&signals, &sig);
  unregister();
  std::printf("%s: signal %d, unregistered\n", program, sig);
  std::fflush(stdout);
#if defined(__SANITIZE_ADDRESS__)
  // _exit skips LeakSanitizer's check at exit; a leak ends with its status.
  __lsan_do_leak_check();
#endif
  _exit(0);
}

}  // namespace

int command_line_end(const char* program, bool help, const std::string& error,
                     const std::string& usage) {
  if (help) {
    std::cout << usage;
    return 0;
  }
  if (!error.empty()) {
    std::cerr << program << ": " << error << "\n" << usage;
    return 2;
  }
  return -1;
}

sigset_t block_stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGQUIT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return signals;
}

// Loopback addresses are asked for, so that rpcbind hands out nothing
// reachable from elsewhere, or a host's own address in a test of several
// hosts, each a network namespace of its own.
int listen_on(uint32_t address, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int port_of(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

std::vector<std::string> interface_addresses() {
  std::vector<std::string> found;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return found;
  for (const ifaddrs* i = all; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    char buf[INET_ADDRSTRLEN];
    const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) found.push_back(buf);
  }
  ::freeifaddrs(all);
  return found;
}

uint32_t address_of(const std::string& dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted.c_str(), &a);
  return a.s_addr;
}

void end_on_signal(sigset_t signals, const char* program, void (*unregister)()) {
  std::thread(wait_and_end, signals, program, unregister).detach();
}

}  // namespace standin
