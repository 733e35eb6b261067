// rules.h -- the stand-ins' --fail and --delay rules and the number reading
// their command lines share.
#pragma once

#include <map>
#include <string>

namespace standin {

// A --fail or --delay rule: the status or the milliseconds, for the first
// `count` calls of the procedure (-1: every call).
struct Rule {
  long long value = 0;
  long long count = -1;
};

// A whole decimal number, nothing before or after it.
bool to_number(const std::string& text, long long& out);
inline bool in_range(long long v, long long low, long long high) { return v >= low && v <= high; }

// Reads "PROC=VALUE" or "PROC=VALUE:COUNT" into rules, the procedure named
// through proc_number (0: unknown). Returns the error text, empty on success.
std::string parse_rule(const std::string& text, bool is_fail,
                       int (*proc_number)(const std::string&), std::map<int, Rule>& rules);

}  // namespace standin
