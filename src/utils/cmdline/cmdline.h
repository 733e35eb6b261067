// cmdline.h -- command lines read as getopt reads them, without its global
// state, so that each program's options are a plain function of its words.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// Where an option's argument stood among the words: the word's index and
// the argument's offset within it (0 for a word of its own).
struct ArgumentPlace {
  char option;
  std::size_t word;
  std::size_t offset;
};

// Why reading stopped before the words ran out of options.
enum class OptionStop {
  none,              // every option was read
  help,              // "--help" stood where an option could
  unknown_option,    // a letter the option string does not have, or "--word"
  missing_argument,  // the last option wanted an argument and had none
};

struct OptionWords {
  OptionStop stop = OptionStop::none;
  std::map<char, std::string> values;  // the last argument of each option that takes one
  std::map<char, int> counts;          // how often each option was given
  std::vector<ArgumentPlace> places;   // every argument read, in order

  bool given(char option) const { return counts.count(option) != 0; }
  int count(char option) const { return given(option) ? counts.at(option) : 0; }
  std::string value(char option) const {
    auto it = values.find(option);
    return it == values.end() ? std::string() : it->second;
  }
};

// Reads args (the words after the program name) as getopt does with the
// option string, where a letter followed by ':' takes an argument: flags may
// be clustered, an argument may be attached or the next word, a repeated
// option keeps its last argument, and reading stops at "--" or at the first
// word that is no option. False on an unknown option, a missing argument or
// "--help" (out.stop says which); what was read before it stays in out.
bool read_options(const std::vector<std::string>& args, const std::string& optstring,
                  OptionWords& out);

// What a server program's command line asks before the program reads it.
enum class UsageCall {
  none,            // neither: the program reads its options and judges them
  help,            // "--help", or "-h" where h_is_help: the usage on standard output, status 0
  unknown_option,  // an option the program does not have: the usage on standard error, status 2
};

// Reads args with optstring as read_options does, "-h" added where
// h_is_help (the program has no -h of its own), and stops at the first of
// the two asks that stands where an option could.
UsageCall usage_call(const std::vector<std::string>& args, const std::string& optstring,
                     bool h_is_help);

// Writes usage where call sends it, in one write, and returns the status to
// end with: 0 for help, 2 for an unknown option. help_more follows the
// usage when help was asked: what a bad command line need not repeat (the
// settings the program reads).
int answer_usage(UsageCall call, const std::string& usage, const std::string& help_more);

// One line of a usage's list of environment settings: the name in a column
// of its own, then what it sets.
std::string setting_line(const std::string& name, const std::string& what);
