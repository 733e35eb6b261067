// home_lock.h -- one koru_server per home. A second server on a home would
// take the first one's running copies for a crashed run's work and remove
// their targets, rewrite its journal, clear its temporaries and save over
// its saves; so every start locks VFS_HOME/koru_server.lock before anything
// in the home is read, cleaned or written, and holds it until it ends.
#pragma once

#include "server_state.h"

#include <optional>
#include <string>

// The pid a holder noted in the lock file, when its first line is one.
std::optional<long> holder_pid(const std::string& text);

// The line a start on a home in use ends with.
std::string home_in_use_line(const std::string& home, std::optional<long> pid);

// Takes the home's lock for the rest of the process and notes this
// process's pid in the file. False, with the line said, when another
// process holds it: the start must stop there. A lock file that cannot be
// opened at all (a home that does not exist or cannot be written) is said
// in a warning and does not stop the start.
bool lock_home(const ServerPaths& paths);
