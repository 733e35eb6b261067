// rules.h -- the stand-ins' --fail, --delay and --trickle rules: read from
// the command line, then applied call by call.
#pragma once

#include "command_line.h"

#include <map>
#include <string>
#include <utility>

namespace standin {

// A --fail or --delay rule: the status or the milliseconds, for `count`
// calls of the procedure (-1: every call) once the first `skip` calls have
// been answered as ever.
struct Rule {
  long long value = 0;
  long long count = -1;
  long long skip = 0;
};

// Reads "PROC=VALUE", "PROC=VALUE:COUNT", and either with "@FIRST" after it
// (the rule holds from call FIRST on, 1 the first call), into rules, the
// procedure named through proc_number (0: unknown). Returns the error text,
// empty on success.
std::string parse_rule(const std::string& text, bool is_fail,
                       int (*proc_number)(const std::string&), std::map<int, Rule>& rules);

// Applies --fail and --delay rules, counting the calls.
class Rules {
 public:
  Rules(std::map<int, Rule> fail, std::map<int, Rule> delay, std::map<int, Rule> trickle = {})
      : fail_(std::move(fail)), delay_(std::move(delay)), trickle_(std::move(trickle)) {}
  // Milliseconds to wait before proc answers (0: none); counts the call.
  long long delay_for(int proc) { return take(delay_, proc); }
  // Milliseconds between the bytes of proc's reply (0: sent at once, as
  // ever); counts the call. The --trickle rules are given at the start only.
  long long trickle_for(int proc) { return take(trickle_, proc); }
  // The status proc answers instead of doing its work (0: none); counts the call.
  int fail_for(int proc) { return static_cast<int>(take(fail_, proc)); }
  // Both for one call: waits proc's delay through sleep(ms), then gives the
  // status to answer instead of the work (0: do the work).
  template <typename Sleep>
  int apply(int proc, const Sleep& sleep) {
    const long long ms = delay_for(proc);
    if (ms > 0) sleep(ms);
    return fail_for(proc);
  }
  // A rule given while the program runs: it takes the place of proc's rule
  // of that kind, its count starting anew.
  void set(bool is_fail, int proc, Rule rule) { (is_fail ? fail_ : delay_)[proc] = rule; }
  // Drops every rule.
  void clear() {
    fail_.clear();
    delay_.clear();
  }

 private:
  static long long take(std::map<int, Rule>& rules, int proc);
  std::map<int, Rule> fail_, delay_, trickle_;
};

}  // namespace standin
