// filegate_main.cpp -- the video-server gateway process: options, the entry
// and shut-down objects bound in the naming service, serving until a signal
// or a remote shut-down, then unbinding both names.
#include "VFS_proxy_i.h"
#include "broker.h"
#include "cmdline.h"
#include "host_address.h"
#include "killMe_i.h"
#include "ns_gateway.h"
#include "ns_name.h"
#include "options.h"
#include "relay_setting.h"
#include "trace.h"

#include <string>
#include <vector>

namespace {

CosNaming::NamingContext_var rootContext;
CosNaming::Name_var VFS_proxy_ServerName;
CosNaming::Name_var killName;

// What the help adds after the usage text: the settings filegate itself
// reads, as lines of setting_line.
std::string own_settings_text() {
  return setting_line(kDefaultAddressVariable,
                      std::string("address used when the -h host resolves to no IPv4 address [def: ") +
                          kBuiltInDefaultAddress + "]") +
         setting_line(kRelayTimeout.name,
                      "seconds an upload relay waits for either side [def: " +
                          std::to_string(kRelayTimeout.fallback.count()) + "]");
}

// The shut-down sequence, in the main thread once the stop trigger fired.
[[noreturn]] void killServer(int cause) {
  gateway_shut_down(cause, rootContext.in(), VFS_proxy_ServerName.in(), "VFS_proxy Server",
                    "VFS_proxy Server server", &killName.in());
}

}  // namespace

int main(int argc, char** argv) {
  gateway_start(argc, argv);

  std::vector<std::string> args(argv + 1, argv + argc);
  // -h is the content manager's host: only --help asks for the usage.
  gateway_usage_call(args, kOptionString, false, usage_text(argv[0]),
                     gateway_help_more(own_settings_text(), true));
  FilegateOptions options;
  if (!parse_options(args, options)) gateway_usage_exit(usage_text(argv[0]), 2);
  std::string fallback;
  if (!default_address_from_environment(fallback)) {
    trace_err(std::string(kDefaultAddressVariable) + " holds no dotted IPv4 address: " + fallback);
    broker::exit_process(1);
  }
  set_default_address(fallback);
  std::string warning;
  set_relay_limits(relay_limits_from_environment(warning));
  if (!warning.empty()) trace(warning);

  PortableServer::POA_ptr poa = broker::serial_poa();
  CORBA::Object_var entry =
      broker::activate_random(poa, new VFS_proxyVFS_proxy_i(new VFS_proxy_i(options.host)));
  CORBA::Object_var killer = broker::activate_random(poa, new killMekillMe_i(new killMe_i()));

  const std::string reference =
      gateway_reference_or_exit(options.from_file, options.reference_file,
                                options.reference, " ");
  if (CORBA::is_nil(entry) || CORBA::is_nil(killer)) {
    trace("MyInterface is nil !!!");
    broker::exit_process(1);
  }
  rootContext = gateway_root_or_exit(reference);

  VFS_proxy_ServerName = createNSName(options.ns_name.c_str());
  gateway_bind_or_exit(rootContext.in(), VFS_proxy_ServerName.in(), entry.in(), options.rebind);
  // From here a stop signal unbinds the names again, also one sent as soon
  // as a line below is read; it is acted on once both are bound.
  broker::handle_stop_signals();
  trace("The  VFS_proxy Server object has been bound to name " + options.ns_name);

  killName = createNSName(options.kill_name.c_str());
  gateway_bind_or_exit(rootContext.in(), killName.in(), killer.in(), options.rebind, true);
  trace("The kill object has been bound to name " + options.kill_name);

  killServer(broker::wait_for_stop());
}
