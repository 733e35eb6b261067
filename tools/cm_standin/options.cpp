// options.cpp -- parsing the stand-in's command line.
#include "options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace standin {

namespace {

// The table is indexed by procedure number. Slot 0 is nullptr, so procs[n] names procedure n for n
// from 1 to 15, and proc_number searches the same table.
const char* const procs[] = {
    nullptr,
    "cm_session_open",
    "cm_session_create",
    "cm_session_status",
    "cm_session_list",
    "cm_session_abort",
    "cm_session_close",
    "cm_session_acl_set",
    "cm_session_acl_get",
    "cm_title_acl_set",
    "cm_title_acl_get",
    "cm_title_list",
    "cm_title_rename",
    "cm_title_delete",
    "cm_title_status",
    "cm_status",
};
// Must equal the number of named slots after slot 0, or proc_name reads past the table or misses
// names.
constexpr int proc_count = 15;


// A loopback address, or one of the machine's own (own), in its dotted form:
// the stand-in listens nowhere else.
bool served_address(const std::string& text, const std::vector<std::string>& own,
                    std::string& dotted) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  char buf[INET_ADDRSTRLEN];
  dotted = inet_ntop(AF_INET, &a, buf, sizeof buf);
  return (ntohl(a.s_addr) >> 24) == 127 || std::find(own.begin(), own.end(), dotted) != own.end();
}

std::string not_served(const std::string& text) {
  return "not an address in 127.0.0.0/8 nor one of this machine's: " + text;
}

// "ADDR/RULE" names the host a --fail or --delay rule is for; none: all hosts.
std::string rule_host(std::string& text) {
  const size_t slash = text.find('/');
  const size_t eq = text.find('=');
  if (slash == std::string::npos || (eq != std::string::npos && eq < slash)) return "";
  std::string address = text.substr(0, slash);
  text.erase(0, slash + 1);
  return address;
}

// The member pointer lets one table write any long long field of Options, with low and high passed
// to in_range.
struct NumberOption {
  const char* name;
  long long low, high;
  long long Options::*target;
};

}  // namespace

// Any number outside 1..15, including 0 (the null procedure), gives nullptr, and callers print a
// fallback.
const char* proc_name(int proc) { return proc >= 1 && proc <= proc_count ? procs[proc] : nullptr; }

int proc_number(const std::string& text) { return proc_in(text, procs, proc_count); }

std::string parse_host(const std::string& text, Host& host, const std::vector<std::string>& own) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return "expected ADDR=DIR[,KEY=VALUE...]: " + text;
  if (!served_address(text.substr(0, eq), own, host.address)) return not_served(text.substr(0, eq));
  std::string rest = text.substr(eq + 1);
  size_t comma = rest.find(',');
  host.title_dir = rest.substr(0, comma);
  if (host.title_dir.empty()) return "no title directory for " + host.address;
  while (comma != std::string::npos) {
    rest.erase(0, comma + 1);
    comma = rest.find(',');
    const std::string item = rest.substr(0, comma);
    const size_t is = item.find('=');
    const std::string key = item.substr(0, is);
    long long n = 0;
    // An item with no '=' or with a negative value is not a number. Every key then fails, so the
    // item is an error. The bandwidths are also capped at the uint32 maximum.
    const bool number = is != std::string::npos && to_number(item.substr(is + 1), n) && n >= 0;
    if (key == "capacity" && number) host.capacity = n;
    else if (key == "total-bandwidth" && number && n <= std::numeric_limits<uint32_t>::max())
      host.total_bandwidth = n;
    else if (key == "current-bandwidth" && number && n <= std::numeric_limits<uint32_t>::max())
      host.current_bandwidth = n;
    else return "bad host setting: " + item;
  }
  // An empty string means the host parsed.
  return "";
}

Parsed parse_options(const std::vector<std::string>& args, const std::vector<std::string>& own) {
  Parsed parsed;
  Options& o = parsed.options;
  // Each number option has inclusive bounds. close-wait is capped at one hour in milliseconds, and
  // status-while-written at 24.
  static const NumberOption numbers[] = {
      {"--capacity", 0, std::numeric_limits<long long>::max(), &Options::capacity},
      {"--reset-create-after", 0, std::numeric_limits<long long>::max(), &Options::reset_create_after},
      {"--reset-open-after", 0, std::numeric_limits<long long>::max(), &Options::reset_open_after},
      {"--pause-open-after", 0, std::numeric_limits<long long>::max(), &Options::pause_open_after},
      {"--pause-create-after", 0, std::numeric_limits<long long>::max(),
       &Options::pause_create_after},
      {"--close-wait", 0, 3600 * 1000, &Options::close_wait_ms},
      {"--status-while-written", 0, 24, &Options::status_while_written},
      {"--handle-seed", 0, std::numeric_limits<long long>::max(), &Options::handle_seed},
  };
  std::vector<std::string> positional;
  std::vector<Host> more;
  std::map<std::string, std::map<int, Rule>> host_fail, host_delay;
  // The lambda returns "" when the option is accepted, and otherwise an error text naming the
  // option.
  auto option = [&](const std::string& arg, const std::string& value) -> std::string {
    long long n = 0;
    // The number table is checked first; a match writes its field through the member pointer.
    for (const NumberOption& opt : numbers) {
      if (arg != opt.name) continue;
      if (!to_number(value, n) || !in_range(n, opt.low, opt.high))
        return "bad value for " + arg + ": " + value;
      o.*opt.target = n;
      return "";
    }
    if (arg == "--port" || arg == "--total-bandwidth" || arg == "--current-bandwidth") {
      const long long high = arg == "--port" ? 65535 : std::numeric_limits<uint32_t>::max();
      if (!to_number(value, n) || !in_range(n, 0, high)) return "bad value for " + arg + ": " + value;
      if (arg == "--port") o.port = static_cast<int>(n);
      else if (arg == "--total-bandwidth") o.total_bandwidth = static_cast<uint32_t>(n);
      else o.current_bandwidth = static_cast<uint32_t>(n);
    } else if (arg == "--fail" || arg == "--delay") {
      // A rule with no ADDR/ goes to o.fail or o.delay for every host. A named rule goes into
      // host_fail or host_delay, keyed by its dotted address, and operator[] creates that map.
      // --trickle takes no host part.
      std::string rule = value, address;
      const std::string named = rule_host(rule);
      if (!named.empty() && !served_address(named, own, address)) return not_served(named);
      const bool fail = arg == "--fail";
      std::map<int, Rule>& rules = address.empty() ? (fail ? o.fail : o.delay)
                                                   : (fail ? host_fail : host_delay)[address];
      return parse_rule(rule, fail, proc_number, rules);
    } else if (arg == "--trickle") {
      return parse_rule(value, false, proc_number, o.trickle);
    } else if (arg == "--address") {
      if (!served_address(value, own, o.address)) return not_served(value);
    } else if (arg == "--host") {
      Host host;
      const std::string error = parse_host(value, host, own);
      if (!error.empty()) return error;
      more.push_back(host);
    } else if (arg == "--log") {
      o.log = value;
    } else if (arg == "--rules-dir") {
      o.rules_dir = value;
    } else {
      return "unknown option: " + arg;
    }
    return "";
  };
  parsed.error = read_words(args, o.help, positional, option);
  if (!parsed.error.empty() || o.help) return parsed;
  // Two or more positionals are an error, and so is none without any --host. --host alone is
  // allowed, and then no host is made from --address.
  if (positional.size() > 1 || (positional.empty() && more.empty())) {
    parsed.error = "expected one title directory";
    return parsed;
  }
  if (!positional.empty()) {
    o.title_dir = positional[0];
    Host first;
    first.address = o.address;
    first.title_dir = o.title_dir;
    o.hosts.push_back(first);
  }
  // A duplicate is checked against every earlier host, the positional one included.
  for (const Host& h : more) {
    for (const Host& seen : o.hosts)
      if (seen.address == h.address) {
        parsed.error = "host given twice: " + h.address;
        return parsed;
      }
    o.hosts.push_back(h);
  }
  // A capacity of -2 and negative bandwidths mean the host set none, so it takes the global
  // values. The host's own rules are copied first; insert does not replace existing keys, so for
  // the same procedure the host's rule beats the global one. The erase leaves only addresses that
  // no host claimed.
  for (Host& h : o.hosts) {
    if (h.capacity == -2) h.capacity = o.capacity;
    if (h.total_bandwidth < 0) h.total_bandwidth = o.total_bandwidth;
    if (h.current_bandwidth < 0) h.current_bandwidth = o.current_bandwidth;
    h.fail = host_fail[h.address];
    h.delay = host_delay[h.address];
    h.fail.insert(o.fail.begin(), o.fail.end());  // keeps the host's own
    h.delay.insert(o.delay.begin(), o.delay.end());
    host_fail.erase(h.address);
    host_delay.erase(h.address);
  }
  // Any leftover key is an address named in a rule with no host. The error names the first in map
  // order.
  for (const auto* rest : {&host_fail, &host_delay})
    if (!rest->empty()) {
      parsed.error = "a rule for a host not served: " + rest->begin()->first;
      return parsed;
    }
  return parsed;
}

// The text lists every option parse_options accepts, with its default.
std::string usage() {
  return "usage: cm_standin [options] [TITLE_DIR] [--host ADDR=DIR[,KEY=VALUE...]]...\n"
         "  A stand-in content manager: ONC RPC program 100243 version 1 over TCP on\n"
         "  127.0.0.1, registered with rpcbind; titles are the files of TITLE_DIR.\n"
         "  --address ADDR           TITLE_DIR's host is ADDR, not 127.0.0.1\n"
         "  --host ADDR=DIR          also be the video host ADDR, with\n"
         "                           the titles of DIR; KEYs capacity, total-bandwidth,\n"
         "                           current-bandwidth set its own values. Every host\n"
         "                           listens on the same port (one registration) and\n"
         "                           opens its data ports on its own address; with more\n"
         "                           than one host each log line starts with ADDR\n"
         "  --port P                 TCP port of the RPC service (default: any)\n"
         "  --capacity BYTES         storage size; free space = BYTES less the titles\n"
         "                           (default: the file system's free space)\n"
         "  --total-bandwidth N      server status: total bandwidth (100000000)\n"
         "  --current-bandwidth N    server status: bandwidth in use (0)\n"
         "  --fail [ADDR/]PROC=STATUS[:N][@K]  PROC answers STATUS (N calls of each\n"
         "                           host only; from its K-th call on; on host ADDR only)\n"
         "  --delay [ADDR/]PROC=MS[:N][@K]     PROC answers after MS milliseconds\n"
         "  --trickle PROC=MS[:N][@K] PROC's reply goes one byte every MS milliseconds,\n"
         "                           its verifier padded to 400 bytes; it stops when the\n"
         "                           caller's connection takes no more (a line 'trickled\n"
         "                           S of T bytes' says so); nothing else is served meanwhile\n"
         "  --reset-create-after B   reset a created session's data connection after B bytes\n"
         "  --reset-open-after B     reset an opened session's data connection after B bytes\n"
         "  --pause-open-after B     an opened session sends B bytes, then nothing more until\n"
         "                           it ends (a line 'data send ... paused' says so)\n"
         "  --pause-create-after B   a created session reads B bytes, then nothing more until\n"
         "                           it ends (a line 'data receive ... paused' says so)\n"
         "  --close-wait MS          how long a close waits for the writer to finish (10000)\n"
         "  --status-while-written S cm_title_status answers S (9: TITLE BUSY, say) for a title\n"
         "                           while a session creates it (0: its status, the default)\n"
         "  --handle-seed N          make the session handles from N, so that a run started\n"
         "                           again gives the same handles in the same order\n"
         "  --log FILE               one line per call with its fields ('-': stdout)\n"
         "  --rules-dir DIR          before each call, take the files in DIR (names not\n"
         "                           starting with '.'), in name order, and remove them:\n"
         "                           lines 'fail RULE' and 'delay RULE' as above, or\n"
         "                           'clear' (every rule of every host dropped)\n"
         "  PROC: cm_session_open ... cm_status, or the procedure number 1 to 15\n"
         "  ADDR: an address in 127.0.0.0/8, or one of this machine's own interfaces\n"
         "  (the video host of a test of several hosts, in a namespace of its own)\n"
         "  Closing a created session keeps its bytes as the title only when the writer\n"
         "  ended its data (or never connected: an empty title). Otherwise the bytes are\n"
         "  dropped and the close answers 1 (FAILED): the writer was still connected\n"
         "  after the close-wait, or the connection was reset; or 22 (DATA FILE CREATE\n"
         "  ERROR): the bytes could not be written.\n"
         "  Calls must carry AUTH_SYS credentials, else they get an RPC authentication\n"
         "  error (too weak); the null procedure answers any caller.\n";
}

}  // namespace standin
