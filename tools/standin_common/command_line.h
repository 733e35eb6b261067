// command_line.h -- what the stand-ins' command lines share: the walk over
// the words, numbers, and procedures named by name or number.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace standin {

// A whole decimal number, nothing before or after it.
bool to_number(const std::string& text, long long& out);
inline bool in_range(long long v, long long low, long long high) { return v >= low && v <= high; }

// Walks args: "-h" and "--help" set help, a word that is no option joins
// positional, and every other option takes the next word as its value and
// goes to option(name, value), which gives the error text (empty: good).
// Returns the first error, "missing value after OPTION" for an option last,
// empty when every word was good.
using OptionValue = std::function<std::string(const std::string& option, const std::string& value)>;
std::string read_words(const std::vector<std::string>& args, bool& help,
                       std::vector<std::string>& positional, const OptionValue& option);

// The number of a procedure given by its number (1 to count) or by its name
// in names[1..count]; 0 when unknown.
int proc_in(const std::string& text, const char* const* names, int count);

}  // namespace standin
