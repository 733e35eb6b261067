// options.h -- the command line of playgate, "r:R:h:a:p:n:f:i:l:ek:" after
// the broker has taken its own options, and the superuser's password that
// it carries or names.
#pragma once

#include "gateway_words.h"

#include <cstddef>
#include <string>
#include <vector>

// -n, -k, -f, -i and -e are the gateways' naming words.
struct PlaygateOptions : GatewayNaming {
  std::string root_password;        // -r: the superuser's password itself
  bool password_in_argv = false;    // -r was given
  std::string root_password_file;   // -R: a file whose first line is it
  std::string host;                 // -h: the stream manager's host
  std::string passwd_file = "./passwd";            // -p
  std::string acl_file = "./serverACL";            // -a
  std::string player_file = "./playersOwners";     // -l
};

// Parses args (without the program name) getopt-style. False on an unknown
// option, a missing argument, a missing -h, -n or -k, when -f and -i are both
// given or both missing, or when -r and -R are both given or both missing.
bool parse_options(const std::vector<std::string>& args, PlaygateOptions& out);

// Where the arguments of every -r stand in args: word index and the offset
// of the password within that word, so that the caller can wipe them.
struct Span {
  std::size_t word;
  std::size_t offset;
  bool operator==(const Span& o) const { return word == o.word && offset == o.offset; }
};
std::vector<Span> password_spans(const std::vector<std::string>& args);

// The password held by a -R file: its first line without the line end.
// False when the file cannot be read. others_may_read tells whether anyone
// but the owner may read the file.
bool read_password_file(const std::string& path, std::string& password, bool& others_may_read);

// The option string the command line is read with.
inline constexpr const char* kOptionString = "r:R:h:a:p:n:f:i:l:ek:";

// The usage text for the program name as invoked, lines ended by newlines.
std::string usage_text(const std::string& program);
