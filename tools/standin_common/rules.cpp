// rules.cpp -- the stand-ins' --fail and --delay rules.
#include "rules.h"

#include <cstdint>
#include <limits>

namespace standin {

// Reads one --fail or --delay rule into a map keyed by procedure number, and Rules::take spends it
// call by call. parse_rule cuts "@FIRST" off before ":COUNT", so the count text holds no '@', and
// a later rule for the same procedure replaces the earlier one. take returns 0 while skipped calls
// remain, then the rule's value for count calls.
std::string parse_rule(const std::string& text, bool is_fail,
                       int (*proc_number)(const std::string&), std::map<int, Rule>& rules) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return "expected PROC=VALUE[:COUNT][@FIRST]: " + text;
  const int proc = proc_number(text.substr(0, eq));
  if (proc == 0) return "unknown procedure: " + text.substr(0, eq);
  std::string value = text.substr(eq + 1), count;
  Rule rule;
  const size_t at = value.find('@');
  if (at != std::string::npos) {
    const std::string first = value.substr(at + 1);
    long long n = 0;
    if (!to_number(first, n) || n < 1) return "bad first call: " + first;
    // Example: "@3" gives skip 2, so calls one and two are answered as ever and the rule holds
    // from the third.
    rule.skip = n - 1;
    value.resize(at);
  }
  const size_t colon = value.find(':');
  if (colon != std::string::npos) {
    count = value.substr(colon + 1);
    value.resize(colon);
  }
  if (!to_number(value, rule.value)) return "not a number: " + value;
  if (is_fail && (rule.value == 0 || !in_range(rule.value, std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max())))
    return "a failure status must be a non-zero 32-bit number: " + value;
  if (!is_fail && !in_range(rule.value, 0, 3600 * 1000)) return "bad delay: " + value;
  if (colon != std::string::npos && (!to_number(count, rule.count) || rule.count < 1))
    return "bad count: " + count;
  rules[proc] = rule;
  return "";
}

long long Rules::take(std::map<int, Rule>& rules, int proc) {
  auto it = rules.find(proc);
  if (it == rules.end() || it->second.count == 0) return 0;
  if (it->second.skip > 0) {
    --it->second.skip;
    return 0;
  }
  // Only positive counts go down; -1 never reaches 0, so it holds for every call.
  if (it->second.count > 0) --it->second.count;
  return it->second.value;
}

}  // namespace standin
