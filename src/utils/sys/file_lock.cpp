// file_lock.cpp -- open, flock without waiting, and the holder's note.
#include "file_lock.h"

#include "error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Why an open that follows no link failed: a link at the name is said as
// such, not as the loop that O_NOFOLLOW reports.
std::error_code open_failure(const Dir& dir, const std::string& name, std::error_code ec) {
  struct stat st{};
  if (ec == std::errc::too_many_symbolic_link_levels &&
      ::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return Refusal::symbolic_link;
  return ec;
}

// flock without waiting, retried when a signal interrupts it: 0 or errno.
int flock_now(int fd, int how) {
  int rc;
  do rc = ::flock(fd, how | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// Why the file open on fd is not one to lock and rewrite, a plain file of
// one name; none when it is.
std::error_code not_ours(const Fd& fd) {
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(st.st_mode)) return Refusal::not_regular_file;
  if (st.st_nlink > 1) return Refusal::other_names;
  return {};
}

}  // namespace

FileLock lock_file(const Dir& dir, const std::string& name) {
  FileLock out;
  // Never through a link. A FIFO or a device at the name neither waits nor
  // becomes a terminal here; it is refused below.
  const int flags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
  std::error_code why;
  out.fd = dir.open_file(name, O_RDWR | O_CREAT | flags, 0644, why);
  if (!out.fd.valid()) {
    // A home that cannot be written may still hold the file to lock; when
    // it holds none, the failure to make it is the reason.
    if (why == std::errc::permission_denied || why == std::errc::read_only_file_system) {
      std::error_code again;
      out.fd = dir.open_file(name, O_RDONLY | flags, 0, again);
      if (!out.fd.valid() && again != std::errc::no_such_file_or_directory) why = again;
    }
    if (!out.fd.valid()) {
      out.ec = open_failure(dir, name, why);
      return out;
    }
  }
  out.ec = not_ours(out.fd);
  if (out.ec) {
    out.fd.reset();
    return out;
  }
  const int e = flock_now(out.fd.get(), LOCK_EX);
  if (e == 0) {
    out.state = LockState::held;
    return out;
  }
  if (e == EWOULDBLOCK) {
    out.state = LockState::busy;
    out.text = head_of(out.fd.get());
  } else {
    out.ec = std::error_code(e, std::system_category());
  }
  out.fd.reset();
  return out;
}

LockState lock_directory(const Dir& dir, std::error_code& ec) {
  const int e = flock_now(dir.fd(), LOCK_EX);
  if (e == 0) return LockState::held;
  if (e == EWOULDBLOCK) return LockState::busy;
  ec = std::error_code(e, std::system_category());
  return LockState::failed;
}

std::optional<std::string> locked_file_head(const Dir& dir, const std::string& name) {
  std::error_code ignored;
  const Fd fd = dir.open_file(name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0, ignored);
  if (!fd.valid() || not_ours(fd)) return std::nullopt;
  if (flock_now(fd.get(), LOCK_SH) != EWOULDBLOCK) return std::nullopt;
  return head_of(fd.get());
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
