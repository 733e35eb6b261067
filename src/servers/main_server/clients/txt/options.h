// options.h -- koru_client's command line: the usage text and what the
// words after the program name ask for. Pure: words in, answer out.
#pragma once

#include <string>
#include <vector>

// The usage text for the program's path (shown without its directories),
// with its options and the environment settings it reads.
std::string usage_text(const std::string& program);

enum class OptionsRead {
  run,        // ns_name holds the -n name
  help,       // -h or --help: the usage on standard output, status 0
  bad,        // an unknown option or one without its value: status 2
  no_name     // no -n: status 1
};

// The -n name from the words after the program name (the broker's options
// already removed).
OptionsRead parse_client_options(const std::vector<std::string>& args, std::string& ns_name);

// Exit statuses of a command line that is not understood.
constexpr int kStatusBadOption = 2;
constexpr int kStatusNoName = 1;

