// options.cpp -- parsing the stand-in stream manager's command line.
#include "options.h"

#include "garble.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace smstandin {

using standin::in_range;
using standin::parse_rule;
using standin::proc_in;
using standin::read_words;
using standin::to_number;

namespace {

// Indexed by procedure number: slot 0 is null, so procs[n] names procedure n and the null
// procedure has no name. Version 1's procedure 2 is named by proc_name instead.
const char* const procs[] = {
    nullptr,
    "msm_server_authtype",
    "msm_player_lookup",
    "msm_player_delete",
    "msm_player_list",
    "msm_player_setaccess",
    "msm_player_getaccess",
    "msm_player_setpersistence",
    "msm_player_getpersistence",
    "msm_player_setplaylist",
    "msm_player_getplaylist",
    "msm_player_setconnect",
    "msm_player_getconnect",
    "msm_player_play",
    "msm_player_pause",
    "msm_player_resume",
    "msm_player_getplaystatus",
    "msm_title_getstatus",
    "msm_title_list",
};
// The highest procedure number and the last index of procs, which has proc_count + 1 entries.
constexpr int proc_count = 18;


// The list is cleared first, so a later --versions replaces an earlier one. The loop also runs
// when from reaches the end, so "2,1" gives the parts "2" and "1", while "2," gives a third, empty
// part for to_number to judge. Each part must be a number from 0 to 1000.
std::string parse_versions(const std::string& text, std::vector<int>& versions) {
  versions.clear();
  size_t from = 0;
  while (from <= text.size()) {
    size_t comma = text.find(',', from);
    if (comma == std::string::npos) comma = text.size();
    long long v = 0;
    if (!to_number(text.substr(from, comma - from), v) || !in_range(v, 0, 1000))
      return "bad version list: " + text;
    versions.push_back(static_cast<int>(v));
    from = comma + 1;
  }
  return "";
}

// The names map to their index: none 0, sys 1, des 2, kerberos 3. Any other text must be a number
// within the int32 range, e.g. "7" gives 7.
std::string parse_auth(const std::string& text, int& auth) {
  static const char* const names[] = {"none", "sys", "des", "kerberos"};
  for (int i = 0; i < 4; ++i)
    if (text == names[i]) {
      auth = i;
      return "";
    }
  long long n = 0;
  if (!to_number(text, n) || !in_range(n, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()))
    return "bad credential kind: " + text;
  auth = static_cast<int>(n);
  return "";
}

// The text before the first '=' is the procedure and the rest is the kind. A proc_number of 0
// means no such procedure, and a later --garble for the same procedure replaces the earlier kind.
std::string parse_garble(const std::string& text, std::map<int, std::string>& garble) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return "expected PROC=KIND: " + text;
  const int proc = proc_number(text.substr(0, eq));
  if (proc == 0) return "unknown procedure: " + text.substr(0, eq);
  const std::string kind = text.substr(eq + 1);
  if (!garble_kind_known(kind)) return "unknown kind of broken reply: " + kind;
  garble[proc] = kind;
  return "";
}

}  // namespace

// For example, proc_name(2, 1) is "msm_player_create" and proc_name(2, 2) is "msm_player_lookup".
// Numbers outside 1 to 18, 0 included, give null.
const char* proc_name(int proc, int version) {
  if (proc == 2 && version == 1) return "msm_player_create";
  return proc >= 1 && proc <= proc_count ? procs[proc] : nullptr;
}

// Both msm_player_create and msm_player_lookup map to 2; other text is resolved by proc_in against
// the table.
int proc_number(const std::string& text) {
  return text == "msm_player_create" ? 2 : proc_in(text, procs, proc_count);
}

Parsed parse_options(const std::vector<std::string>& args) {
  Parsed parsed;
  Options& o = parsed.options;
  std::vector<std::string> positional;
  // Called for each option with its value; it returns an empty string when the option is taken,
  // else the message to report.
  auto option = [&](const std::string& arg, const std::string& value) {
    long long n = 0;
    std::string error;
    if (arg == "--port" || arg == "--players") {
      // --port takes 0 to 65535 and --players takes 0 to 10000000; a value that is out of range or
      // not a number leaves the option unchanged and gives an error.
      const long long high = arg == "--port" ? 65535 : 10000000;
      if (!to_number(value, n) || !in_range(n, 0, high)) error = "bad value for " + arg + ": " + value;
      else if (arg == "--port") o.port = static_cast<int>(n);
      else o.players = n;
    } else if (arg == "--versions") {
      error = parse_versions(value, o.versions);
    } else if (arg == "--auth") {
      error = parse_auth(value, o.auth);
    } else if (arg == "--fail" || arg == "--delay") {
      // --fail passes true to parse_rule and --delay passes false; --trickle is parsed like
      // --delay, but into its own rules.
      error = parse_rule(value, arg == "--fail", proc_number, arg == "--fail" ? o.fail : o.delay);
    } else if (arg == "--trickle") {
      error = parse_rule(value, false, proc_number, o.trickle);
    } else if (arg == "--garble") {
      error = parse_garble(value, o.garble);
    } else if (arg == "--log") {
      o.log = value;
    } else {
      error = "unknown option: " + arg;
    }
    return error;
  };
  parsed.error = read_words(args, o.help, positional, option);
  // On an error or --help, the title directory is not asked for, so "--help" alone succeeds.
  if (!parsed.error.empty() || o.help) return parsed;
  // Exactly one positional word is expected, the title directory; none or two is an error.
  if (positional.size() != 1) {
    parsed.error = "expected one title directory";
    return parsed;
  }
  o.title_dir = positional[0];
  return parsed;
}

std::string usage() {
  return "usage: sm_standin [options] TITLE_DIR\n"
         "  A stand-in stream manager: ONC RPC program 100236 over TCP on 127.0.0.1,\n"
         "  registered with rpcbind; titles are the regular files of TITLE_DIR.\n"
         "  --port P                 TCP port of the RPC service (default: any)\n"
         "  --versions LIST          versions to register, e.g. 2,1 (default), 1 or 3\n"
         "                           (a version other than 1 and 2 answers no procedure)\n"
         "  --auth KIND              credentials procedure 1 asks for: none, sys (default),\n"
         "                           des, kerberos or a number; every other procedure then\n"
         "                           needs that flavour (none: any), else an RPC\n"
         "                           authentication error (too weak)\n"
         "  --fail PROC=STATUS[:N]   PROC answers STATUS (the first N calls only)\n"
         "  --delay PROC=MS[:N]      PROC answers after MS milliseconds\n"
         "  --trickle PROC=MS[:N]    PROC's reply goes one byte every MS milliseconds, its\n"
         "                           verifier padded to 400 bytes; it stops when the\n"
         "                           caller's connection takes no more (a line 'trickled\n"
         "                           S of T bytes' says so); nothing else is served meanwhile\n"
         "  --garble PROC=KIND       PROC answers bytes that cannot be decoded: short\n"
         "                           (status 0 and nothing else), count (a list count\n"
         "                           of 2^32 - 1), info (a play status with a 129-byte\n"
         "                           text), arm (a playlist item of kind 7)\n"
         "  --players N              N players made at start: player-0 ... player-N-1\n"
         "  --log FILE               one line per call with its fields ('-': stdout)\n"
         "  PROC: msm_server_authtype ... msm_title_list, or the number 1 to 18\n";
}

}  // namespace smstandin
