// dir.cpp -- openat, fstatat, unlinkat, faccessat and a listing, on one
// open directory.
#include "dir.h"

#include "error.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sys {

Dir Dir::open(const std::string& path, std::error_code& ec) {
  // O_DIRECTORY makes a path that is not a directory fail here, and the Dir then holds the invalid
  // descriptor with ec set.
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) ec = last_error();
  return Dir(std::move(fd));
}

Fd Dir::open_file(const std::string& name, int flags, mode_t mode, std::error_code& ec) const {
  // O_CLOEXEC is always added to the caller's flags; a relative name is taken from this directory.
  Fd fd(::openat(fd_.get(), name.c_str(), flags | O_CLOEXEC, mode));
  if (!fd.valid()) ec = last_error();
  return fd;
}

Dir::Read Dir::read_file(const std::string& name, std::string& text, std::error_code& ec) const {
  const Fd fd = open_file(name, O_RDONLY, 0, ec);
  // Only a missing name gives Read::missing; text is left untouched on either failure, since it is
  // cleared only after the open succeeds.
  if (!fd.valid()) return ec == std::errc::no_such_file_or_directory ? Read::missing : Read::failed;
  text.clear();
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buf, sizeof buf);
    if (got < 0) {
      // An interrupted read is retried, so a signal does not end the read as a failure.
      if (errno == EINTR) continue;
      ec = last_error();
      return Read::failed;
    }
    // After a failed read, text keeps the bytes read so far, so callers should trust it only when
    // the result is ok.
    if (got == 0) return Read::ok;
    text.append(buf, static_cast<std::size_t>(got));
  }
}

bool Dir::holds(const std::string& name) const {
  struct stat st {};
  // With AT_SYMLINK_NOFOLLOW a link whose target is gone still counts as held; any fstatat
  // failure, permission included, gives false.
  return ::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Dir::unlink(const std::string& name, std::error_code& ec) const {
  // Flags of 0 make unlinkat refuse a directory, so only non-directories are removed.
  if (::unlinkat(fd_.get(), name.c_str(), 0) == 0) return true;
  ec = last_error();
  return false;
}

bool Dir::names(std::vector<std::string>& out, std::error_code& ec) const {
  out.clear();
  // The listing gets a descriptor of its own, which closedir closes; it
  // reads the same directory, from its start.
  const int copy = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) {
    ec = last_error();
    return false;
  }
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ec = last_error();
    ::close(copy);
    return false;
  }
  for (;;) {
    // errno is reset because readdir returns null both at the end and on failure; only failure
    // sets errno.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) break;
    const std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  // errno is saved before closedir, which could change it.
  const int e = errno;
  ::closedir(d);
  if (e != 0) {
    ec = std::error_code(e, std::system_category());
    return false;
  }
  return true;
}

// faccessat with flags 0 checks write access to the directory itself using the real user and group
// IDs.
bool Dir::writable() const { return ::faccessat(fd_.get(), ".", W_OK, 0) == 0; }

}  // namespace sys
