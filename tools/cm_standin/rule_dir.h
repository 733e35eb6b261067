// rule_dir.h -- rules given while the stand-in runs (--rules-dir DIR): each
// file a test puts into DIR holds rule lines, taken in name order and
// removed before the next call is served. A test can so make one call late
// or refused at the moment it chooses, without a restart, which would end
// every session the stand-in holds.
//
// A line: "fail [ADDR/]PROC=STATUS[:N]" or "delay [ADDR/]PROC=MS[:N]", as
// the command line's --fail and --delay (a rule without ADDR is every
// host's, counted for each host), or "clear", which drops every rule of
// every host, those of the command line too. A test writes a file under a
// name starting with "." and renames it into place, since files whose names
// start with "." are never read.
#pragma once

#include "rules.h"

#include <string>
#include <utility>
#include <vector>

namespace standin {

struct RuleChange {
  enum class What { fail, delay, clear } what = What::clear;
  std::string address;  // empty: every host
  int proc = 0;
  Rule rule;
};

// One line into change; the error text, empty when good. Blank lines and
// lines starting with '#' give What::clear with proc -1 (nothing to do).
std::string parse_rule_line(const std::string& line, RuleChange& change);

// Applies a change to the hosts it names (each an address and its rules);
// the error text, empty when good (an address not served).
std::string apply_rule_change(const RuleChange& change,
                              const std::vector<std::pair<std::string, Rules*>>& hosts);

// Reads DIR before each call: the program's one watcher (none: no
// directory given, and take_rule_files does nothing).
void watch_rule_dir(std::string dir, std::vector<std::pair<std::string, Rules*>> hosts);
// Takes the files waiting in the directory, in name order: applies their
// lines, writes each to standard output ("cm_standin: rule taken: LINE", or
// "cm_standin: rule refused: LINE: WHY"), and removes the file.
void take_rule_files();

}  // namespace standin
