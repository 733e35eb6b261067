// home_lock.h -- one koru_server per home. A second server on a home would
// take the first one's running copies for a crashed run's work and remove
// their targets, rewrite its journal, clear its temporaries and save over
// its saves; so every start locks VFS_HOME/koru_server.lock before anything
// in the home is read, cleaned or written, and holds it until it ends.
#pragma once

#include "server_state.h"

#include <optional>
#include <string>
#include <system_error>

// The pid a holder noted in the lock file, when its first line is one.
std::optional<long> holder_pid(const std::string& text);

// The line a start on a home in use ends with.
std::string home_in_use_line(const std::string& home, std::optional<long> pid);

// Why the lock named file could not be taken, from sys::lock_file's code.
std::string lock_failure_reason(const std::string& file, const std::error_code& ec);

// The line a start ends with when it cannot take the home's lock.
std::string home_unlocked_line(const std::string& home, const std::string& reason);

// Takes the home's lock for the rest of the process and notes this
// process's pid in the file. False, with the line said, when it cannot be
// taken: another process holds it, the name is no plain file of its own (a
// link, which is never followed, a directory, a second name of another
// file), or it cannot be made or opened at all (a home that does not exist
// or cannot be written). The start must then stop there, having changed
// nothing: with no lock nothing keeps a second server off the home.
bool lock_home(const ServerPaths& paths);
