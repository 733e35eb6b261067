// main.cpp -- the stand-in stream manager: options, the RPC service on
// 127.0.0.1 registered with rpcbind in the versions asked for, and the end on
// a signal.
#include "dispatch.h"
#include "options.h"
#include "service.h"
#include "svc_glue.h"

#include <rpc/pmap_clnt.h>

#include <netinet/in.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <thread>

namespace {

// Versions that svc_register accepted, in the order registered; unregister withdraws only these
// from rpcbind.
std::vector<int> registered;

void unregister() {
  for (int v : registered) pmap_unset(MSM_PROGRAM, static_cast<rpcvers_t>(v));
}

}  // namespace

int main(int argc, char** argv) {
  const smstandin::Parsed parsed = smstandin::parse_options({argv + 1, argv + argc});
  const int end = standin::command_line_end("sm_standin", parsed.options.help, parsed.error,
                                            smstandin::usage());
  if (end >= 0) return end;
  const smstandin::Options& o = parsed.options;
  // Line-buffered stdout, so each printed line, such as the start line below or a log sent to '-',
  // reaches a reader through a pipe at once.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // The signal set returned here is later handed to end_on_signal, once every version is
  // registered.
  const sigset_t signals = standin::block_stop_signals();

  smstandin::CallLog log;
  if (!log.open(o.log)) {
    std::cerr << "sm_standin: cannot open the log " << o.log << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  // The store's seed comes from random_device, so it changes from run to run; the start-up players
  // are made by lookups with MSM_LOOKUP_CREATE, named player-0 up to player-(N-1).
  smstandin::PlayerStore players(std::random_device{}());
  for (long long i = 0; i < o.players; ++i) {
    smstandin::PlayerId id;
    players.lookup("player-" + std::to_string(i), smstandin::Time{}, MSM_LOOKUP_CREATE, id);
  }
  const smstandin::TitleDir titles(o.title_dir);
  smstandin::Rules rules(o.fail, o.delay, o.trickle);
  smstandin::Dispatcher dispatcher(players, titles, o.auth, rules, log, [](long long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  });
  // The dispatcher, the --garble kinds and the log all live in main's frame, which lasts as long
  // as the RPC loop.
  smstandin::serve_with(&dispatcher, &o.garble, &log);

  // On loopback only, so that rpcbind hands out nothing reachable from elsewhere.
  const int fd = standin::listen_on(htonl(INADDR_LOOPBACK), o.port);
  if (fd < 0) {
    std::cerr << "sm_standin: cannot listen on 127.0.0.1:" << o.port << ": "
              << std::strerror(errno) << "\n";
    return 1;
  }
  // Sizes of 0 let the RPC library choose its buffer sizes; fd is already listening.
  SVCXPRT* transport = svctcp_create(fd, 0, 0);
  if (!transport) {
    std::cerr << "sm_standin: cannot make the RPC transport\n";
    return 1;
  }
  std::string versions;
  for (int v : o.versions) {
    // An earlier mapping of this program and version is cleared first, since rpcbind refuses to
    // register a version it already maps.
    pmap_unset(MSM_PROGRAM, static_cast<rpcvers_t>(v));
    // Versions 2 and 1 have their own dispatch; any other number, e.g. 3, gets dispatch_none and
    // answers no procedure.
    void (*dispatch)(struct svc_req*, SVCXPRT*) =
        v == 2 ? smstandin::dispatch_2 : v == 1 ? smstandin::dispatch_1 : smstandin::dispatch_none;
    if (!svc_register(transport, MSM_PROGRAM, static_cast<rpcvers_t>(v), dispatch, IPPROTO_TCP)) {
      std::cerr << "sm_standin: cannot register program " << MSM_PROGRAM << " version " << v
                << " with rpcbind\n";
      // The versions registered so far are withdrawn before the exit with status 1.
      unregister();
      return 1;
    }
    registered.push_back(v);
    versions += (versions.empty() ? "" : ",") + std::to_string(v);
  }
  standin::end_on_signal(signals, "sm_standin", unregister);
  // port_of(fd) reports the port actually bound, which matters when --port left the choice to the
  // system.
  std::printf("sm_standin: program %lu versions %s registered, tcp 127.0.0.1:%d, credentials %d, "
              "%lld players, titles in %s\n",
              static_cast<unsigned long>(MSM_PROGRAM), versions.c_str(), standin::port_of(fd), o.auth,
              o.players, o.title_dir.c_str());
  // svc_run returns only when the loop fails, so what follows is an error exit.
  svc_run();
  std::cerr << "sm_standin: the RPC loop ended\n";
  unregister();
  return 1;
}
