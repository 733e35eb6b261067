// options.h -- the command line of filegate: "f:h:n:i:ek:" after the broker
// has taken its own options.
#pragma once

#include <string>
#include <vector>

struct FilegateOptions {
  std::string host;            // -h: the content manager's host
  std::string ns_name;         // -n: name of the entry object
  std::string kill_name;       // -k: name of the shut-down object
  std::string reference_file;  // -f: file whose first word is the root reference
  bool from_file = false;      // -f was given (its argument may be empty)
  std::string reference;       // -i: the root reference itself
  int rebind = 0;              // number of -e options; not 0 means rebind
};

// Parses args (without the program name) getopt-style: clustered flags,
// attached or separate arguments, the last of a repeated option kept,
// parsing stopped at "--" or the first argument that is no option. False on
// an unknown option, a missing argument, a missing -h, -n or -k, or when -f
// and -i are both given or both missing.
bool parse_options(const std::vector<std::string>& args, FilegateOptions& out);

// The usage text for the program name as invoked, lines ended by newlines.
std::string usage_text(const std::string& program);
