// file_lock.h -- an exclusive lock on a file or on a directory itself that
// lasts as long as its descriptor is open. It is flock(2)'s, so it goes
// with the process however that ends (kill -9 included), and the
// descriptor is never inherited by a program the process starts, which
// would keep the lock past it.
#pragma once

#include "dir.h"
#include "fd.h"

#include <optional>
#include <string>
#include <system_error>

namespace sys {

enum class LockState { held, busy, failed };

struct FileLock {
  LockState state = LockState::failed;
  Fd fd;               // held: the descriptor that holds the lock
  std::string text;    // busy: the file's first bytes, what its holder wrote there
  std::error_code ec;  // failed: why the file could not be made, opened, taken or locked
};

// Opens the file name in dir, made with mode 0644 when missing (read only
// when it exists and cannot be written), and takes its exclusive lock
// without waiting.
// Only a plain file of that one name is taken, since its holder rewrites
// it: a symbolic link there (Refusal::symbolic_link, never followed, so
// nothing is made or changed where it points), a directory (EISDIR), a
// FIFO or a device (Refusal::not_regular_file), or a file that has other
// names too (Refusal::other_names) fails.
FileLock lock_file(const Dir& dir, const std::string& name);

// Takes the exclusive lock of the open directory itself without waiting:
// held, for as long as dir's descriptor stays open; busy when another open
// of that directory holds it, whatever path it was reached by (a link, a
// bind mount); failed (ec) otherwise. No rename or removal of an entry in
// the directory can free it.
LockState lock_directory(const Dir& dir, std::error_code& ec);

// What the holder of the file name in dir wrote at its head, when another
// open of that file holds its lock; nothing when the file is missing, is
// no plain file of its own, or nobody holds its lock. Makes, follows and
// changes nothing (a shared lock taken to find out is let go at once).
std::optional<std::string> locked_file_head(const Dir& dir, const std::string& name);

// Replaces the content of a file this process holds locked with text.
bool rewrite_locked(const Fd& fd, const std::string& text, std::error_code& ec);

}  // namespace sys
