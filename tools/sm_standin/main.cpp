// main.cpp -- the stand-in stream manager: options, the RPC service on
// 127.0.0.1 registered with rpcbind in the versions asked for, and the end on
// a signal.
#include "dispatch.h"
#include "options.h"
#include "svc_glue.h"

#include <rpc/pmap_clnt.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

std::vector<int> registered;

void unregister() {
  for (int v : registered) pmap_unset(MSM_PROGRAM, static_cast<rpcvers_t>(v));
}

// Waits for a stop signal, unregisters and ends. The signals are blocked in
// every thread, so this is an ordinary thread, not a handler.
void end_on_signal(sigset_t signals) {
  int sig = 0;
  sigwait(&signals, &sig);
  unregister();
  std::printf("sm_standin: signal %d, unregistered\n", sig);
  std::fflush(stdout);
#if defined(__SANITIZE_ADDRESS__)
  // _exit skips LeakSanitizer's check at exit; a leak ends with its status.
  __lsan_do_leak_check();
#endif
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const smstandin::Parsed parsed = smstandin::parse_options({argv + 1, argv + argc});
  if (parsed.options.help) {
    std::cout << smstandin::usage();
    return 0;
  }
  if (!parsed.error.empty()) {
    std::cerr << "sm_standin: " << parsed.error << "\n" << smstandin::usage();
    return 2;
  }
  const smstandin::Options& o = parsed.options;
  setvbuf(stdout, nullptr, _IOLBF, 0);

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGQUIT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  smstandin::CallLog log;
  if (!log.open(o.log)) {
    std::cerr << "sm_standin: cannot open the log " << o.log << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  smstandin::PlayerStore players(std::random_device{}());
  for (long long i = 0; i < o.players; ++i) {
    smstandin::PlayerId id;
    players.lookup("player-" + std::to_string(i), smstandin::Time{}, MSM_LOOKUP_CREATE, id);
  }
  const smstandin::TitleDir titles(o.title_dir);
  smstandin::Rules rules(o.fail, o.delay);
  smstandin::Dispatcher dispatcher(players, titles, o.auth, rules, log, [](long long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  });
  smstandin::serve_with(&dispatcher, &o.garble, &log);

  const int fd = bind_loopback(o.port);
  if (fd < 0) {
    std::cerr << "sm_standin: cannot listen on 127.0.0.1:" << o.port << ": "
              << std::strerror(errno) << "\n";
    return 1;
  }
  SVCXPRT* transport = svctcp_create(fd, 0, 0);
  if (!transport) {
    std::cerr << "sm_standin: cannot make the RPC transport\n";
    return 1;
  }
  std::string versions;
  for (int v : o.versions) {
    pmap_unset(MSM_PROGRAM, static_cast<rpcvers_t>(v));
    void (*dispatch)(struct svc_req*, SVCXPRT*) =
        v == 2 ? smstandin::dispatch_2 : v == 1 ? smstandin::dispatch_1 : smstandin::dispatch_none;
    if (!svc_register(transport, MSM_PROGRAM, static_cast<rpcvers_t>(v), dispatch, IPPROTO_TCP)) {
      std::cerr << "sm_standin: cannot register program " << MSM_PROGRAM << " version " << v
                << " with rpcbind\n";
      unregister();
      return 1;
    }
    registered.push_back(v);
    versions += (versions.empty() ? "" : ",") + std::to_string(v);
  }
  std::thread(end_on_signal, signals).detach();
  std::printf("sm_standin: program %lu versions %s registered, tcp 127.0.0.1:%d, credentials %d, "
              "%lld players, titles in %s\n",
              static_cast<unsigned long>(MSM_PROGRAM), versions.c_str(), port_of(fd), o.auth,
              o.players, o.title_dir.c_str());
  svc_run();
  std::cerr << "sm_standin: the RPC loop ended\n";
  unregister();
  return 1;
}
