// command_line.cpp -- the stand-ins' shared reading of their command lines.
#include "command_line.h"

#include <cerrno>
#include <cstdlib>

namespace standin {

bool to_number(const std::string& text, long long& out) {
  if (text.empty()) return false;
  // errno is cleared so that a range error from this call shows; the end check rejects trailing
  // text such as "12x".
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

std::string read_words(const std::vector<std::string>& args, bool& help,
                       std::vector<std::string>& positional, const OptionValue& option) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      help = true;
      continue;
    }
    // A lone "-" is shorter than two bytes, so it counts as a positional word.
    if (arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (i + 1 >= args.size()) return "missing value after " + arg;
    // The value word is consumed even when it starts with '-'.
    const std::string error = option(arg, args[++i]);
    if (!error.empty()) return error;
  }
  return "";
}

int proc_in(const std::string& text, const char* const* names, int count) {
  long long n = 0;
  // Text that reads as a number is judged only by its range, never by name; names[0] is not used.
  if (to_number(text, n)) return in_range(n, 1, count) ? static_cast<int>(n) : 0;
  for (int p = 1; p <= count; ++p)
    if (text == names[p]) return p;
  return 0;
}

}  // namespace standin
