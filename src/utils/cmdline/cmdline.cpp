// cmdline.cpp -- getopt-style reading of a command line.
#include "cmdline.h"

bool read_options(const std::vector<std::string>& args, const std::string& optstring,
                  OptionWords& out) {
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg == "--" || arg.size() < 2 || arg[0] != '-') break;
    for (std::size_t c = 1; c < arg.size(); ++c) {
      const char option = arg[c];
      const std::size_t at = option == ':' ? std::string::npos : optstring.find(option);
      if (at == std::string::npos) return false;
      ++out.counts[option];
      const bool takes_argument = at + 1 < optstring.size() && optstring[at + 1] == ':';
      if (!takes_argument) continue;
      if (c + 1 < arg.size()) {
        out.values[option] = arg.substr(c + 1);
        out.places.push_back({option, k, c + 1});
      } else if (k + 1 < args.size()) {
        out.values[option] = args[++k];
        out.places.push_back({option, k, 0});
      } else {
        return false;
      }
      break;  // the argument took the rest of this word
    }
  }
  return true;
}
