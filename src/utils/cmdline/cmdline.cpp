// cmdline.cpp -- getopt-style reading of a command line, and the answer a
// server program gives to a request for its usage or a bad flag.
#include "cmdline.h"

#include <cstdio>

// Reads the leading option words as optstring describes them, stopping quietly at "--", a bare "-"
// or the first non-option word; false, with out.stop set, on --help, an unknown letter or a
// missing argument.
bool read_options(const std::vector<std::string>& args, const std::string& optstring,
                  OptionWords& out) {
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg == "--" || arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--help") {
      out.stop = OptionStop::help;
      return false;
    }
    for (std::size_t c = 1; c < arg.size(); ++c) {
      const char option = arg[c];
      // A colon only marks an argument in optstring, so "-:" is refused as unknown.
      const std::size_t at = option == ':' ? std::string::npos : optstring.find(option);
      if (at == std::string::npos) {
        out.stop = OptionStop::unknown_option;
        return false;
      }
      ++out.counts[option];
      const bool takes_argument = at + 1 < optstring.size() && optstring[at + 1] == ':';
      if (!takes_argument) continue;
      // With optstring "o:", "-ofile" gives o="file" placed at (k, 2); "-o file" takes the next
      // word, placed at offset 0, and k skips past it.
      if (c + 1 < arg.size()) {
        out.values[option] = arg.substr(c + 1);
        out.places.push_back({option, k, c + 1});
      } else if (k + 1 < args.size()) {
        out.values[option] = args[++k];
        out.places.push_back({option, k, 0});
      } else {
        out.stop = OptionStop::missing_argument;
        return false;
      }
      break;  // the argument took the rest of this word
    }
  }
  return true;
}

UsageCall usage_call(const std::vector<std::string>& args, const std::string& optstring,
                     bool h_is_help) {
  OptionWords words;
  // Appending h makes -h a known letter; a missing argument still yields none.
  read_options(args, h_is_help ? optstring + "h" : optstring, words);
  if (words.stop == OptionStop::help || (h_is_help && words.given('h'))) return UsageCall::help;
  if (words.stop == OptionStop::unknown_option) return UsageCall::unknown_option;
  return UsageCall::none;
}

int answer_usage(UsageCall call, const std::string& usage, const std::string& help_more) {
  // Help goes to stdout with status 0; a bad flag prints only the usage, to stderr, with status 2.
  if (call == UsageCall::help) {
    const std::string text = usage + help_more;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  std::fwrite(usage.data(), 1, usage.size(), stderr);  // unbuffered: one write
  return 2;
}

std::string setting_line(const std::string& name, const std::string& what) {
  // Name padded to 27 columns after two spaces: "port" gets 23 spaces, putting what after 29
  // characters; longer names get one space.
  constexpr std::size_t kColumn = 27;
  std::string line = "  " + name;
  line += name.size() < kColumn ? std::string(kColumn - name.size(), ' ') : std::string(" ");
  return line + what + "\n";
}
