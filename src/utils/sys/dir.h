// dir.h -- a directory opened once, and the calls on the files in it made
// relative to that open directory. Whatever becomes of the path it was
// opened by afterwards (a link pointed elsewhere, a directory renamed or
// mounted over), the files reached through it stay those of the directory
// that was opened.
#pragma once

#include "fd.h"

#include <sys/types.h>

#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace sys {

class Dir {
 public:
  // No directory: every call on it fails (EBADF).
  Dir() = default;
  explicit Dir(Fd fd) : fd_(std::move(fd)) {}

  // The directory at path, opened for reading, never inherited by a program
  // the process starts. An invalid Dir when it cannot be opened (ec: why;
  // ENOTDIR when path names no directory).
  static Dir open(const std::string& path, std::error_code& ec);

  int fd() const { return fd_.get(); }
  bool valid() const { return fd_.valid(); }

  // The calls below take names of entries in the directory (no '/').

  // openat(2): flags and mode as for open(2), O_CLOEXEC always added.
  Fd open_file(const std::string& name, int flags, mode_t mode, std::error_code& ec) const;

  enum class Read { ok, missing, failed };
  // The whole content of the file name; missing when there is none.
  Read read_file(const std::string& name, std::string& text, std::error_code& ec) const;

  // True when the directory holds an entry of that name (a link is not
  // followed).
  bool holds(const std::string& name) const;
  bool unlink(const std::string& name, std::error_code& ec) const;

  // The names of its entries, "." and ".." left out.
  bool names(std::vector<std::string>& out, std::error_code& ec) const;

  // True when this process may make and remove entries in it.
  bool writable() const;

 private:
  Fd fd_;
};

}  // namespace sys
