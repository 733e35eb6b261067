// rules.cpp -- the stand-ins' --fail and --delay rules.
#include "rules.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace standin {

// Base 10; errno catches a value out of long long's range, and the end check refuses trailing text
// such as "5x", as well as a lone "-", where no digit is read.
bool to_number(const std::string& text, long long& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

std::string parse_rule(const std::string& text, bool is_fail,
                       int (*proc_number)(const std::string&), std::map<int, Rule>& rules) {
  // Splits at the first '='; the procedure text may be a name or a number, as proc_number allows.
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return "expected PROC=VALUE[:COUNT]: " + text;
  const int proc = proc_number(text.substr(0, eq));
  if (proc == 0) return "unknown procedure: " + text.substr(0, eq);
  // count stays empty without a ':'; only the first ':' splits.
  std::string value = text.substr(eq + 1), count;
  const size_t colon = value.find(':');
  if (colon != std::string::npos) {
    count = value.substr(colon + 1);
    value.resize(colon);
  }
  Rule rule;
  if (!to_number(value, rule.value)) return "not a number: " + value;
  // A failure status must fit in 32 bits and not be 0: "-5" passes, "0" and "4294967296" do not.
  if (is_fail && (rule.value == 0 || !in_range(rule.value, std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max())))
    return "a failure status must be a non-zero 32-bit number: " + value;
  // Delays run from 0 up to one hour, 3600000 ms.
  if (!is_fail && !in_range(rule.value, 0, 3600 * 1000)) return "bad delay: " + value;
  // Without ':' the count stays -1, every call; with it, it must be at least 1, so "open=5:" fails
  // on its empty count.
  if (colon != std::string::npos && (!to_number(count, rule.count) || rule.count < 1))
    return "bad count: " + count;
  // A later rule for the same procedure replaces an earlier one.
  rules[proc] = rule;
  return "";
}

}  // namespace standin
