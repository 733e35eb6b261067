// home_lock.h -- one koru_server per home. A second server on a home would
// take the first one's running copies for a crashed run's work and remove
// their targets, rewrite its journal, clear its temporaries and save over
// its saves; so every start opens VFS_HOME once and locks that directory
// itself, before anything in it is read, cleaned or written, and holds it
// until it ends. Every file of the home is then reached through that open
// directory, so the home stays the directory locked whatever becomes of
// its path, and no rename of a file in it frees the lock.
#pragma once

#include "dir.h"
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

// Opens the home and takes its lock: the directory's own, held by the
// descriptor returned, and that of its koru_server.lock, which this
// process then holds for good with its pid noted in it for the message of
// a second start. An invalid Dir, with the line said, when either cannot
// be taken: another process holds it, the lock file's name is no plain
// file of its own (a link, which is never followed, a directory, a second
// name of another file), or the home or the file cannot be opened or made
// at all (a home that does not exist or cannot be written). The start
// must then stop there, having changed nothing: with no lock nothing
// keeps a second server off the home.
sys::Dir lock_home(const ServerPaths& paths);
