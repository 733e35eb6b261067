// main.cpp -- the stand-in content manager: options, one video host per
// local address (127.0.0.1 by default), the RPC service listening on each and
// registered once with rpcbind, and the end on a signal.
#include "data_port.h"
#include "dispatch.h"
#include "options.h"
#include "rule_dir.h"
#include "service.h"
#include "svc_glue.h"
#include "title_store.h"

#include <rpc/pmap_clnt.h>

#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <cstring>
#include <iostream>
#include <random>
#include <thread>

namespace {

using standin::address_of;
using standin::port_of;

// One socket per host, all on one port: rpcbind keeps a port, not an address,
// and a client connects to that port on the host it asked. With port 0 the
// first host's free port is tried on the others a few times.
bool bind_all(const std::vector<standin::Host>& hosts, int port, std::vector<int>& fds) {
  for (int attempt = 0; attempt < (port == 0 ? 20 : 1); ++attempt) {
    for (int fd : fds) ::close(fd);
    fds.clear();
    int chosen = port;
    for (const standin::Host& h : hosts) {
      // On the host's own address only (loopback, or the address of a test
      // host's namespace), so that rpcbind hands out nothing else.
      const int fd = standin::listen_on(address_of(h.address), chosen);
      if (fd < 0) break;
      fds.push_back(fd);
      if (chosen == 0) chosen = port_of(fd);
    }
    if (fds.size() == hosts.size()) return true;
  }
  return false;
}

// What serves one host: its log's prefix, data ports, titles and rules.
struct Served {
  standin::CallLog log;
  std::unique_ptr<standin::SocketPlane> plane;
  std::unique_ptr<standin::TitleStore> store;
  std::unique_ptr<standin::Rules> rules;
  std::unique_ptr<standin::Dispatcher> dispatcher;
};

void unregister() { pmap_unset(CM_PROGRAM, CM_VERSION); }

}  // namespace

int main(int argc, char** argv) {
  const standin::Parsed parsed =
      standin::parse_options({argv + 1, argv + argc}, standin::interface_addresses());
  const int end = standin::command_line_end("cm_standin", parsed.options.help, parsed.error,
                                            standin::usage());
  if (end >= 0) return end;
  const standin::Options& o = parsed.options;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const sigset_t signals = standin::block_stop_signals();

  const bool several = o.hosts.size() > 1;
  std::vector<std::unique_ptr<Served>> served;
  std::map<uint32_t, standin::Dispatcher*> by_address;
  for (const standin::Host& h : o.hosts) {
    auto s = std::make_unique<Served>();
    if (!s->log.open(o.log)) {
      std::cerr << "cm_standin: cannot open the log " << o.log << ": " << std::strerror(errno)
                << "\n";
      return 1;
    }
    if (several) s->log.set_prefix(h.address + " ");
    standin::SocketPlane::Config plane{o.reset_create_after, o.reset_open_after, o.close_wait_ms,
                                       address_of(h.address), o.pause_open_after,
                                       o.pause_create_after};
    s->plane = std::make_unique<standin::SocketPlane>(plane, s->log);
    try {
      standin::TitleStore::Config config;
      config.dir = h.title_dir;
      config.capacity = h.capacity;
      config.total_bandwidth = static_cast<uint32_t>(h.total_bandwidth);
      config.current_bandwidth = static_cast<uint32_t>(h.current_bandwidth);
      config.seed = o.handle_seed >= 0 ? static_cast<uint64_t>(o.handle_seed)
                                       : std::random_device{}();
      config.status_while_written = static_cast<int>(o.status_while_written);
      s->store = std::make_unique<standin::TitleStore>(config, *s->plane);
    } catch (const std::exception& e) {
      std::cerr << "cm_standin: " << e.what() << "\n";
      return 1;
    }
    s->rules = std::make_unique<standin::Rules>(h.fail, h.delay, o.trickle);
    s->dispatcher = std::make_unique<standin::Dispatcher>(
        *s->store, *s->rules, s->log,
        [](long long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    by_address[address_of(h.address)] = s->dispatcher.get();
    served.push_back(std::move(s));
  }
  std::vector<std::pair<std::string, standin::Rules*>> rule_hosts;
  for (size_t i = 0; i < o.hosts.size(); ++i)
    rule_hosts.emplace_back(o.hosts[i].address, served[i]->rules.get());
  standin::watch_rule_dir(o.rules_dir, std::move(rule_hosts));
  standin::serve_with(served.front()->dispatcher.get());
  standin::serve_by_address(by_address);

  std::vector<int> fds;
  if (!bind_all(o.hosts, o.port, fds)) {
    std::cerr << "cm_standin: cannot listen on port " << o.port << " of every host: "
              << std::strerror(errno) << "\n";
    return 1;
  }
  std::vector<SVCXPRT*> transports;
  for (int fd : fds) {
    SVCXPRT* transport = svctcp_create(fd, 0, 0);
    if (!transport) {
      std::cerr << "cm_standin: cannot make the RPC transport\n";
      return 1;
    }
    transports.push_back(transport);
  }
  unregister();
  // Registered once, through the first host's transport; the others only
  // join the dispatch table.
  for (size_t i = 0; i < transports.size(); ++i) {
    if (!svc_register(transports[i], CM_PROGRAM, CM_VERSION, standin::dispatch_checked,
                      i == 0 ? IPPROTO_TCP : 0)) {
      std::cerr << "cm_standin: cannot register program " << CM_PROGRAM << " version "
                << CM_VERSION << " with rpcbind\n";
      return 1;
    }
  }
  standin::end_on_signal(signals, "cm_standin", unregister);
  for (size_t i = 1; i < o.hosts.size(); ++i)
    std::printf("cm_standin: host tcp %s:%d, titles in %s\n", o.hosts[i].address.c_str(),
                port_of(fds[i]), o.hosts[i].title_dir.c_str());
  std::printf("cm_standin: program %lu version %lu registered, tcp %s:%d, titles in %s\n",
              static_cast<unsigned long>(CM_PROGRAM), static_cast<unsigned long>(CM_VERSION),
              o.hosts[0].address.c_str(), port_of(fds[0]), o.hosts[0].title_dir.c_str());
  svc_run();
  std::cerr << "cm_standin: the RPC loop ended\n";
  unregister();
  return 1;
}
