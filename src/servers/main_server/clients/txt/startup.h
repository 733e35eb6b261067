// startup.h -- from the command line to a live user_interface reference,
// with the start-up messages and exit statuses of each failure.
#pragma once

#include "uinterf.hh"

#include <string>
#include <vector>

// The usage text for the program's path (shown without its directories).
std::string usage_text(const std::string& program);

// The -n name from the words after the program name (the broker's options
// already removed); false on an unknown option, a missing value or no -n.
bool parse_client_options(const std::vector<std::string>& args, std::string& ns_name);

// Resolves ns_name through the naming file (NS_IOR_FILE, or ./NS.ior) and
// checks that the object answers. Every failure writes its message and ends
// the process: status 10 when the object does not exist, 1 otherwise.
user_interface_ptr connect_or_exit(const std::string& ns_name);
