// options.h -- the command line of filegate: "f:h:n:i:ek:" after the broker
// has taken its own options.
#pragma once

#include "gateway_words.h"

#include <string>
#include <vector>

// -n, -k, -f, -i and -e are the gateways' naming words.
struct FilegateOptions : GatewayNaming {
  std::string host;            // -h: the content manager's host
};

// Parses args (without the program name) getopt-style: clustered flags,
// attached or separate arguments, the last of a repeated option kept,
// parsing stopped at "--" or the first argument that is no option. False on
// an unknown option, a missing argument, a missing -h, -n or -k, or when -f
// and -i are both given or both missing.
bool parse_options(const std::vector<std::string>& args, FilegateOptions& out);

// The option string the command line is read with.
inline constexpr const char* kOptionString = "f:h:n:i:ek:";

// The usage text for the program name as invoked, lines ended by newlines.
std::string usage_text(const std::string& program);
