// options.h -- the stand-in content manager's command line.
#pragma once

#include <cstdint>
#include "rules.h"

#include <map>
#include <string>
#include <vector>

namespace standin {

// The procedures by number, 1 to 15; a name is the client stub's without
// "_1" (cm_session_open). Null when out of range.
const char* proc_name(int proc);
// The number of a procedure given by name or number; 0 when unknown.
int proc_number(const std::string& text);


// One video host: the local address it is called on and its titles. Unset
// numbers (-2 for the capacity, -1 for the bandwidths) take the global ones.
struct Host {
  std::string address;  // dotted: in 127.0.0.0/8, or one of the machine's own
  std::string title_dir;
  long long capacity = -2;
  long long total_bandwidth = -1;
  long long current_bandwidth = -1;
  std::map<int, Rule> fail;  // this host's own rules, over the global ones
  std::map<int, Rule> delay;
};

struct Options {
  std::string title_dir;              // address's, as given without --host
  std::string address = "127.0.0.1";  // the host of title_dir (--address)
  int port = 0;                       // 0: any free port
  long long capacity = -1;            // bytes; -1: the file system's free space
  uint32_t total_bandwidth = 100000000;
  uint32_t current_bandwidth = 0;
  std::map<int, Rule> fail;           // by procedure number
  std::map<int, Rule> delay;
  std::map<int, Rule> trickle;        // every host's: milliseconds between a reply's bytes
  long long reset_create_after = -1;  // bytes; -1: never
  long long reset_open_after = -1;
  long long pause_open_after = -1;    // bytes an opened session sends, then waits
  long long pause_create_after = -1;  // bytes a created session reads, then stops reading
  long long close_wait_ms = 10000;    // how long a close waits for the writer's end
  long long status_while_written = 0; // title status of a title being created; 0: as ever
  long long handle_seed = -1;         // what the handles of a run come from; -1: a new one each run
  std::string log;                    // empty: no call log; "-": standard output
  std::string rules_dir;              // rules given while it runs; empty: none
  bool help = false;
  // Every host served, the positional directory's (address) first, with the
  // global values filled in.
  std::vector<Host> hosts;
};

struct Parsed {
  Options options;
  std::string error;  // empty when the command line was good
};

// own: the addresses of the machine's own interfaces (dotted), which it may
// serve besides 127.0.0.0/8 (a host of its own in a test of several hosts).
Parsed parse_options(const std::vector<std::string>& args,
                     const std::vector<std::string>& own = {});
// "ADDR=DIR[,capacity=B][,total-bandwidth=N][,current-bandwidth=N]"; the
// error text, empty when good.
std::string parse_host(const std::string& text, Host& host,
                       const std::vector<std::string>& own = {});
std::string usage();

}  // namespace standin
