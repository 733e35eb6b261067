// filegate_main.cpp -- the video-server gateway process: options, the entry
// and shut-down objects bound in the naming service, serving until a signal
// or a remote shut-down, then unbinding both names.
#include "VFS_proxy_i.h"
#include "broker.h"
#include "host_address.h"
#include "killMe_i.h"
#include "ns_gateway.h"
#include "ns_name.h"
#include "options.h"
#include "trace.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

CosNaming::NamingContext_var rootContext;
CosNaming::Name_var VFS_proxy_ServerName;
CosNaming::Name_var killName;

// The shut-down sequence, in the main thread once the stop trigger fired.
[[noreturn]] void killServer(int sig) {
  (void)sig;
  gateway_unbind_or_exit(rootContext.in(), VFS_proxy_ServerName.in(), "VFS_proxy Server",
                         "VFS_proxy Server server");
  gateway_unbind_or_exit(rootContext.in(), killName.in(), "kill server", "kill server");
  trace("\t\tServer exiting");
  broker::exit_process(0);
}

}  // namespace

int main(int argc, char** argv) {
  broker::block_stop_signals();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  broker::init(argc, argv);
  // From here a stop signal has its default effect, until the names are bound.
  broker::start_signal_thread();

  FilegateOptions options;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!parse_options(args, options)) {
    const std::string usage = usage_text(argv[0]);
    std::fwrite(usage.data(), 1, usage.size(), stderr);  // unbuffered: one write
    broker::exit_process(2);
  }
  std::string fallback;
  if (!default_address_from_environment(fallback)) {
    trace_err(std::string(kDefaultAddressVariable) + " holds no dotted IPv4 address: " + fallback);
    broker::exit_process(1);
  }
  set_default_address(fallback);

  PortableServer::POA_ptr poa = broker::serial_poa();
  CORBA::Object_var entry = broker::activate(poa, new VFS_proxyVFS_proxy_i(new VFS_proxy_i(options.host)));
  CORBA::Object_var killer = broker::activate(poa, new killMekillMe_i(new killMe_i()));

  const std::string reference =
      gateway_reference_or_exit(options.from_file, options.reference_file,
                                options.reference, " ");
  if (CORBA::is_nil(entry)) {
    trace("MyInterface is nil !!!");
    broker::exit_process(1);
  }
  rootContext = gateway_root_or_exit(reference);

  VFS_proxy_ServerName = createNSName(options.ns_name.c_str());
  gateway_bind_or_exit(rootContext.in(), VFS_proxy_ServerName.in(), entry.in(), options.rebind);
  trace("The  VFS_proxy Server object has been bound to name " + options.ns_name);

  killName = createNSName(options.kill_name.c_str());
  gateway_bind_or_exit(rootContext.in(), killName.in(), killer.in(), options.rebind, true);
  trace("The kill object has been bound to name " + options.kill_name);

  broker::handle_stop_signals();
  killServer(broker::wait_for_stop());
}
