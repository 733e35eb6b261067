// options.h -- the stand-in content manager's command line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace standin {

// The procedures by number, 1 to 15; a name is the client stub's without
// "_1" (cm_session_open). Null when out of range.
const char* proc_name(int proc);
// The number of a procedure given by name or number; 0 when unknown.
int proc_number(const std::string& text);

// A --fail or --delay rule: the status or the milliseconds, for the first
// `count` calls of the procedure (-1: every call).
struct Rule {
  long long value = 0;
  long long count = -1;
};

struct Options {
  std::string title_dir;
  int port = 0;                       // 0: any free port
  long long capacity = -1;            // bytes; -1: the file system's free space
  uint32_t total_bandwidth = 100000000;
  uint32_t current_bandwidth = 0;
  std::map<int, Rule> fail;           // by procedure number
  std::map<int, Rule> delay;
  long long reset_create_after = -1;  // bytes; -1: never
  long long reset_open_after = -1;
  long long close_wait_ms = 10000;    // how long a close waits for the writer's end
  std::string log;                    // empty: no call log; "-": standard output
  bool help = false;
};

struct Parsed {
  Options options;
  std::string error;  // empty when the command line was good
};

Parsed parse_options(const std::vector<std::string>& args);
std::string usage();

}  // namespace standin
