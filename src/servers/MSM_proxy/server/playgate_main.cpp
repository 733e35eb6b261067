// playgate_main.cpp -- the stream-manager gateway process: options, the
// start-up against the stream manager before any naming-service contact,
// the entry and shut-down objects bound in the naming service, serving until
// a signal or a remote shut-down, then unbinding both names.
#include "Playgate_i.h"
#include "broker.h"
#include "cmdline.h"
#include "killMe_i.h"
#include "ns_gateway.h"
#include "ns_name.h"
#include "options.h"
#include "trace.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

CosNaming::NamingContext_var rootContext;
CosNaming::Name_var playgateName;
CosNaming::Name_var killName;

// The shut-down sequence, in the main thread once the stop trigger fired.
[[noreturn]] void killServer(int cause) {
  gateway_shut_down(cause, rootContext.in(), playgateName.in(), "Playgate", "Playgate server",
                    &killName.in());
}

// Overwrites every -r argument in the process's own argument words, so that
// the password cannot be read from the process list.
void wipe_passwords(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (const Span& span : password_spans(args)) {
    char* word = argv[span.word + 1];
    std::memset(word + span.offset, 0, std::strlen(word + span.offset));
  }
}

}  // namespace

int main(int argc, char** argv) {
  gateway_start(argc, argv);

  PlaygateOptions options;
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool parsed = parse_options(args, options);
  // -h is the stream manager's host: only --help asks for the usage.
  const UsageCall call = usage_call(args, kOptionString, false);
  wipe_passwords(argc, argv);
  for (std::string& a : args) a.assign(a.size(), '\0');
  if (call != UsageCall::none)
    broker::exit_process(answer_usage(call, usage_text(argv[0]), gateway_help_more("", true)));
  if (!parsed) gateway_usage_exit(usage_text(argv[0]), 1);
  if (!options.password_in_argv) {
    bool others_may_read = false;
    if (!read_password_file(options.root_password_file, options.root_password, others_may_read)) {
      trace_err("Can't read the superuser's password from " + options.root_password_file + " !");
      broker::exit_process(1);
    }
    if (others_may_read)
      trace_err("Warning: " + options.root_password_file +
                " holds the superuser's password and can be read by others");
  }

  PortableServer::POA_var poa = broker::serial_user_id_poa("playgate");
  Playgate_i* gate = new Playgate_i(poa.in(), options.root_password, options.host,
                                    {options.acl_file, options.passwd_file, options.player_file});
  options.root_password.assign(options.root_password.size(), '\0');
  CORBA::Object_var entry = broker::activate_random(poa.in(), new PlaygatePlaygate_i(gate, true));
  CORBA::Object_var killer = broker::activate_random(poa.in(), new killMekillMe_i(new killMe_i()));
  if (CORBA::is_nil(entry) || CORBA::is_nil(killer)) {
    trace_err("Not enough memory");
    broker::exit_process(3);
  }

  const std::string reference =
      gateway_reference_or_exit(options.from_file, options.reference_file, options.reference, " ");
  trace("Naming Service daemon got.");
  rootContext = gateway_root_or_exit(reference);
  trace("rootContext is accessible.");

  playgateName = createNSName(options.ns_name.c_str());
  gateway_bind_or_exit(rootContext.in(), playgateName.in(), entry.in(), options.rebind, false,
                       " (ie. the MSM Server documentation)");
  // From here a stop signal unbinds the names again, also one sent as soon
  // as a line below is read; it is acted on once both are bound.
  broker::handle_stop_signals();
  trace("The  MSM Server object has been bound to name " + options.ns_name);

  killName = createNSName(options.kill_name.c_str());
  gateway_bind_or_exit(rootContext.in(), killName.in(), killer.in(), options.rebind, true);
  trace("The kill object has been bound to name " + options.kill_name);

  killServer(broker::wait_for_stop());
}
