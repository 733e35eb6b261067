// options.h -- the stand-in stream manager's command line.
#pragma once

#include "rules.h"

#include <map>
#include <string>
#include <vector>

namespace smstandin {

// The procedures by number, 1 to 18; a name is the version 2 client stub's
// without "_2" (msm_player_lookup), and msm_player_create for 2 on version 1.
// Null when out of range.
const char* proc_name(int proc, int version = 2);
// The number of a procedure given by name or number; 0 when unknown.
int proc_number(const std::string& text);

using Rule = standin::Rule;
using Rules = standin::Rules;

struct Options {
  std::string title_dir;
  int port = 0;                       // 0: any free port
  std::vector<int> versions{2, 1};    // registered with rpcbind
  int auth = 1;                       // what procedure 1 answers: 0 none, 1 sys, 2 des, 3 kerberos
  std::map<int, Rule> fail;           // by procedure number
  std::map<int, Rule> delay;
  std::map<int, Rule> trickle;        // milliseconds between a reply's bytes
  std::map<int, std::string> garble;  // by procedure number: the kind of broken reply
  long long players = 0;              // made at start, named player-0, player-1, ...
  std::string log;                    // empty: no call log; "-": standard output
  bool help = false;
};

struct Parsed {
  Options options;
  std::string error;  // empty when the command line was good
};

Parsed parse_options(const std::vector<std::string>& args);
std::string usage();

}  // namespace smstandin
