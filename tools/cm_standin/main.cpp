// main.cpp -- the stand-in content manager: options, the RPC service on
// 127.0.0.1 registered with rpcbind, and the end on a signal.
#include "data_port.h"
#include "dispatch.h"
#include "options.h"
#include "svc_glue.h"
#include "title_store.h"

#include <rpc/pmap_clnt.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <thread>

namespace {

// The RPC service's socket, bound to loopback only, so that rpcbind hands
// out nothing reachable from elsewhere.
int bind_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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

// Waits for a stop signal, unregisters and ends. The signals are blocked in
// every thread, so this is an ordinary thread, not a handler.
void end_on_signal(sigset_t signals) {
  int sig = 0;
  sigwait(&signals, &sig);
  pmap_unset(CM_PROGRAM, CM_VERSION);
  std::printf("cm_standin: signal %d, unregistered\n", sig);
  std::fflush(stdout);
#if defined(__SANITIZE_ADDRESS__)
  // _exit skips LeakSanitizer's check at exit; a leak ends with its status.
  __lsan_do_leak_check();
#endif
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const standin::Parsed parsed = standin::parse_options({argv + 1, argv + argc});
  if (parsed.options.help) {
    std::cout << standin::usage();
    return 0;
  }
  if (!parsed.error.empty()) {
    std::cerr << "cm_standin: " << parsed.error << "\n" << standin::usage();
    return 2;
  }
  const standin::Options& o = parsed.options;
  setvbuf(stdout, nullptr, _IOLBF, 0);

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGQUIT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  standin::CallLog log;
  if (!log.open(o.log)) {
    std::cerr << "cm_standin: cannot open the log " << o.log << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  standin::SocketPlane plane({o.reset_create_after, o.reset_open_after, o.close_wait_ms}, log);
  std::unique_ptr<standin::TitleStore> store;
  try {
    standin::TitleStore::Config config;
    config.dir = o.title_dir;
    config.capacity = o.capacity;
    config.total_bandwidth = o.total_bandwidth;
    config.current_bandwidth = o.current_bandwidth;
    config.seed = std::random_device{}();
    store = std::make_unique<standin::TitleStore>(config, plane);
  } catch (const std::exception& e) {
    std::cerr << "cm_standin: " << e.what() << "\n";
    return 1;
  }
  standin::Rules rules(o.fail, o.delay);
  standin::Dispatcher dispatcher(*store, rules, log, [](long long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  });
  standin::serve_with(&dispatcher);

  const int fd = bind_loopback(o.port);
  if (fd < 0) {
    std::cerr << "cm_standin: cannot listen on 127.0.0.1:" << o.port << ": "
              << std::strerror(errno) << "\n";
    return 1;
  }
  SVCXPRT* transport = svctcp_create(fd, 0, 0);
  if (!transport) {
    std::cerr << "cm_standin: cannot make the RPC transport\n";
    return 1;
  }
  pmap_unset(CM_PROGRAM, CM_VERSION);
  if (!svc_register(transport, CM_PROGRAM, CM_VERSION, standin::dispatch_checked,
                    IPPROTO_TCP)) {
    std::cerr << "cm_standin: cannot register program " << CM_PROGRAM << " version "
              << CM_VERSION << " with rpcbind\n";
    return 1;
  }
  std::thread(end_on_signal, signals).detach();
  std::printf("cm_standin: program %lu version %lu registered, tcp 127.0.0.1:%d, titles in %s\n",
              static_cast<unsigned long>(CM_PROGRAM), static_cast<unsigned long>(CM_VERSION),
              port_of(fd), o.title_dir.c_str());
  svc_run();
  std::cerr << "cm_standin: the RPC loop ended\n";
  pmap_unset(CM_PROGRAM, CM_VERSION);
  return 1;
}
