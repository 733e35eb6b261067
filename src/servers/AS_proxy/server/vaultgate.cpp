// vaultgate.cpp -- the archive gateway process: options, configuration file,
// binding in the naming service, and the shut-down on a stop signal.
#include "AS_proxy_i.h"
#include "broker.h"
#include "config_file.h"
#include "ns_gateway.h"
#include "ns_name.h"
#include "options.h"
#include "trace.h"
#include "wait_limits.h"

#include <string>
#include <vector>

namespace {

CosNaming::NamingContext_var rootContext;
CosNaming::Name_var AS_proxy_ServerName;

// The five values, or the process ends with status 2 and its message.
FtpParams config_or_exit(const std::string& program, const std::string& path) {
  std::string text;
  mode_t mode = 0;
  const std::string prefix = program + ": config file: " + path;
  std::error_code why;
  if (!read_config_file(path, text, mode, &why)) {
    trace_err(prefix + " doesn't exists");
    // The line above is said of every failure to read it; this one says
    // which it was (missing, not readable, a directory), so the operator
    // need not guess.
    trace_err(prefix + ": " + why.message());
    broker::exit_process(2);
  }
  const ConfigResult config = parse_config(text);
  const std::string line = std::to_string(config.line);
  switch (config.problem) {
    case ConfigProblem::none:
      break;
    case ConfigProblem::wrong_format:
      trace_err(prefix + " has wrong format");
      broker::exit_process(2);
    case ConfigProblem::line_too_long:
      trace_err(prefix + " has wrong format: line " + line + " is longer than " +
                std::to_string(kConfigLineLimits[config.line - 1]) + " characters");
      broker::exit_process(2);
    case ConfigProblem::bad_port:
      trace_err(prefix + " has wrong format: line 2 holds no port number 1-65535");
      broker::exit_process(2);
    case ConfigProblem::carriage_return:
      trace_err(prefix + " has wrong format: line " + line + " holds a carriage return");
      broker::exit_process(2);
  }
  if (readable_by_others(mode)) {
    trace_err(program + ": warning: config file: " + path +
              " can be read by its group or others, and it holds the FTP password");
  }
  return config.params;
}

[[noreturn]] void killServer(int cause) {
  gateway_shut_down(cause, rootContext.in(), AS_proxy_ServerName.in(), "AS_proxy Server",
                    "AS_proxy Server server", nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gateway_start(argc, argv);
  const std::string program = argv[0];

  const std::vector<std::string> args(argv + 1, argv + argc);
  gateway_usage_call(args, kOptionString, true, usage_text(program),
                     gateway_help_more(own_settings_text(), false));
  GatewayOptions options;
  if (!parse_options(args, options)) gateway_usage_exit(usage_text(program), 2);

  const FtpParams params = config_or_exit(program, options.config_file);
  std::vector<std::string> warnings;
  const WaitLimits limits = wait_limits_from_environment(warnings);
  for (const std::string& warning : warnings) trace(warning);

  CORBA::Object_var entry;
  try {
    auto* tie = new AS_proxyAS_proxy_i(
        new AS_proxy_i(params.ip, params.port, params.dir, params.user, params.password, limits),
        true);
    entry = broker::activate_random(broker::serial_poa(), tie);
  } catch (...) {
    trace("UNKNOWN error during instatiating AS_proxy server.");
    broker::exit_process(2);
  }

  const std::string reference = gateway_reference_or_exit(options.has_ior_file, options.ior_file,
                                                         options.ior, "");
  if (CORBA::is_nil(entry)) {
    trace("MyInterface is nil !!!");
    broker::exit_process(1);
  }
  rootContext = gateway_root_or_exit(reference);
  AS_proxy_ServerName = createNSName(options.ns_name.c_str());
  gateway_bind_or_exit(rootContext.in(), AS_proxy_ServerName.in(), entry.in(), options.rebind);
  // From here a stop signal unbinds the name again, also one sent as soon as
  // the line below is read.
  broker::handle_stop_signals();
  trace("The  AS_proxy Server object has been bound to name " + options.ns_name);

  killServer(broker::wait_for_stop());
}
