// file_lock.cpp -- open, flock without waiting, and the holder's note.
#include "file_lock.h"

#include "error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace sys {

namespace {

// The head of the file a busy lock's holder wrote; empty when unreadable.
std::string head_of(int fd) {
  char buf[64];
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
}

}  // namespace

FileLock lock_file(const std::string& path) {
  FileLock out;
  out.fd = Fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  // A home that cannot be written may still hold the file to lock.
  if (!out.fd.valid() && (errno == EACCES || errno == EROFS))
    out.fd = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!out.fd.valid()) {
    out.ec = last_error();
    return out;
  }
  int rc;
  do rc = ::flock(out.fd.get(), LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    out.state = LockState::held;
    return out;
  }
  if (errno == EWOULDBLOCK) {
    out.state = LockState::busy;
    out.text = head_of(out.fd.get());
  } else {
    out.ec = last_error();
  }
  out.fd.reset();
  return out;
}

bool rewrite_locked(const Fd& fd, const std::string& text, std::error_code& ec) {
  if (::ftruncate(fd.get(), 0) != 0) {
    ec = last_error();
    return false;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd.get(), text.data() + done, text.size() - done,
                               static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace sys
