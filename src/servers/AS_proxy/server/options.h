// options.h -- the gateway's command line: -c config, -n name, -f file or -i
// reference of the naming service, -e to rebind.
#pragma once

#include <string>
#include <vector>

struct GatewayOptions {
  std::string config_file;
  std::string ns_name;
  std::string ior_file;  // -f
  std::string ior;       // -i
  bool has_ior_file = false;
  bool has_ior = false;
  int rebind = 0;        // how many -e were given
};

// Parses the arguments after the program name as getopt does with
// "c:f:n:i:e", stopping at the first one that is no option. False when the
// usage text is due: an unknown option, a missing argument, no -c or -n,
// or not exactly one of -f and -i.
bool parse_options(const std::vector<std::string>& args, GatewayOptions& out);

// The option string the command line is read with.
inline constexpr const char* kOptionString = "c:f:n:i:e";

// The usage text, for the program name as invoked.
std::string usage_text(const std::string& program);

// What the help adds after the usage text: the settings vaultgate itself
// reads, as lines of setting_line.
std::string own_settings_text();
