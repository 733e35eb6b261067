// vaultgate.cpp -- the archive gateway process: options, configuration file,
// binding in the naming service, and the shut-down on a stop signal.
#include "AS_proxy_i.h"
#include "broker.h"
#include "config_file.h"
#include "ns_gateway.h"
#include "ns_name.h"
#include "options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

CosNaming::NamingContext_var rootContext;
CosNaming::Name_var AS_proxy_ServerName;

enum class ReadResult { ok, cannot_read };

// The whole file and its mode.
ReadResult read_config_file(const std::string& path, std::string& text, mode_t& mode) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadResult::cannot_read;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    return ReadResult::cannot_read;
  }
  mode = st.st_mode;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      close(fd);
      return ReadResult::cannot_read;
    }
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  close(fd);
  return ReadResult::ok;
}

// The five values, or the process ends with status 2 and its message.
FtpParams config_or_exit(const std::string& program, const std::string& path) {
  std::string text;
  mode_t mode = 0;
  const std::string prefix = program + ": config file: " + path;
  if (read_config_file(path, text, mode) != ReadResult::ok) {
    std::cerr << prefix << " doesn't exists" << std::endl;
    broker::exit_process(2);
  }
  const ConfigResult config = parse_config(text);
  switch (config.problem) {
    case ConfigProblem::none:
      break;
    case ConfigProblem::wrong_format:
      std::cerr << prefix << " has wrong format" << std::endl;
      broker::exit_process(2);
    case ConfigProblem::line_too_long:
      std::cerr << prefix << " has wrong format: line " << config.line << " is longer than "
                << kConfigLineLimits[config.line - 1] << " characters" << std::endl;
      broker::exit_process(2);
    case ConfigProblem::bad_port:
      std::cerr << prefix << " has wrong format: line 2 holds no port number 1-65535"
                << std::endl;
      broker::exit_process(2);
  }
  if (readable_by_others(mode)) {
    std::cerr << program << ": warning: config file: " << path
              << " can be read by others, and it holds the FTP password" << std::endl;
  }
  return config.params;
}

[[noreturn]] void killServer(int /*signal*/) {
  gateway_unbind_or_exit(rootContext.in(), AS_proxy_ServerName.in(), "AS_proxy Server",
                         "AS_proxy Server server");
  std::cout << "\t\tServer exiting" << std::endl;
  broker::exit_process(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Before the broker starts its threads, so that only the signal thread
  // ever takes the stop signals.
  broker::block_stop_signals();
  broker::init(argc, argv);
  // From here a stop signal has its default effect, until the names are bound.
  broker::start_signal_thread();
  const std::string program = argv[0];

  GatewayOptions options;
  if (!parse_options(std::vector<std::string>(argv + 1, argv + argc), options)) {
    std::cerr << usage_text(program) << std::flush;
    broker::exit_process(2);
  }

  const FtpParams params = config_or_exit(program, options.config_file);

  CORBA::Object_var entry;
  try {
    auto* tie = new AS_proxyAS_proxy_i(
        new AS_proxy_i(params.ip, params.port, params.dir, params.user, params.password), true);
    entry = broker::activate(broker::serial_poa(), tie);
  } catch (...) {
    std::cout << "UNKNOWN error during instatiating AS_proxy server." << std::endl;
    broker::exit_process(2);
  }

  const std::string reference = gateway_reference_or_exit(options.has_ior_file, options.ior_file,
                                                         options.ior, "");
  if (CORBA::is_nil(entry)) {
    std::cout << "MyInterface is nil !!!" << std::endl;
    broker::exit_process(1);
  }
  rootContext = gateway_root_or_exit(reference);
  AS_proxy_ServerName = createNSName(options.ns_name.c_str());
  gateway_bind_or_exit(rootContext.in(), AS_proxy_ServerName.in(), entry.in(), options.rebind);
  std::cout << "The  AS_proxy Server object has been bound to name " << options.ns_name
            << std::endl;

  broker::handle_stop_signals();
  killServer(broker::wait_for_stop());
}
