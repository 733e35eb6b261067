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

struct OptionWords {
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
// word that is no option. False on an unknown option or a missing argument;
// what was read before it stays in out.
bool read_options(const std::vector<std::string>& args, const std::string& optstring,
                  OptionWords& out);
