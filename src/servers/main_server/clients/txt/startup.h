// startup.h -- from the -n name to a live user_interface reference, with
// the start-up messages and exit statuses of each failure.
#pragma once

#include "uinterf.hh"

#include <string>

// Resolves ns_name through the naming file (NS_IOR_FILE, or ./NS.ior) and
// checks that the object answers. Every failure writes its message and ends
// the process: status 10 when the object does not exist, 1 otherwise.
user_interface_ptr connect_or_exit(const std::string& ns_name);

// The server bound under ns_name now, looked up afresh through the naming
// file, when it is another object than current and answers; nil when the
// name resolves to current, to nothing or to an object that does not
// answer. Writes nothing and never ends the process.
user_interface_ptr find_server_again(const std::string& ns_name, user_interface_ptr current);
