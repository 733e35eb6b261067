// home_lock.cpp -- the home opened and locked at start, with the holder's
// pid in its lock file.
#include "home_lock.h"

#include "error.h"
#include "file_lock.h"
#include "state_files.h"
#include "trace.h"

#include <unistd.h>

#include <climits>

std::optional<long> holder_pid(const std::string& text) {
  const std::string line = text.substr(0, text.find('\n'));
  if (line.empty() || line.size() > 10 || line.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const long pid = std::stol(line);
  if (pid < 1 || pid > INT_MAX) return std::nullopt;
  return pid;
}

std::string home_in_use_line(const std::string& home, std::optional<long> pid) {
  return "Can't start: another koru_server " +
         (pid ? "(pid " + std::to_string(*pid) + ") " : std::string()) + "uses the home " + home;
}

std::string lock_failure_reason(const std::string& file, const std::error_code& ec) {
  if (ec == sys::Refusal::symbolic_link) return file + " is a symbolic link";
  if (ec == std::errc::is_a_directory) return file + " is a directory";
  if (ec == sys::Refusal::not_regular_file) return file + " is not a plain file";
  if (ec == sys::Refusal::other_names) return file + " has other names (hard links)";
  // The home itself is missing, or is no directory.
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
    return ec.message();
  return file + ": " + ec.message();
}

std::string home_unlocked_line(const std::string& home, const std::string& reason) {
  return "Can't start: can't lock the home " + home + ": " + reason;
}

sys::Dir lock_home(const ServerPaths& paths) {
  const std::string file = base_name(paths.lock);
  std::error_code ec;
  sys::Dir home = sys::Dir::open(paths.home, ec);
  if (!home.valid()) {
    trace(home_unlocked_line(paths.home, lock_failure_reason(file, ec)));
    return {};
  }
  // The directory first: a rename in it cannot free that lock. Its holder
  // is named only while the lock file is the one it holds.
  switch (sys::lock_directory(home, ec)) {
    case sys::LockState::held:
      break;
    case sys::LockState::busy: {
      const auto head = sys::locked_file_head(home, file);
      trace(home_in_use_line(paths.home, head ? holder_pid(*head) : std::nullopt));
      return {};
    }
    case sys::LockState::failed:
      trace(home_unlocked_line(paths.home, ec.message()));
      return {};
  }
  // Then the file, which also keeps off a server that locks the file alone.
  // Held by this descriptor, open until the process ends.
  static sys::FileLock lock;
  lock = sys::lock_file(home, file);
  switch (lock.state) {
    case sys::LockState::held: {
      std::error_code ignored;  // the pid only helps a second start say who holds it
      sys::rewrite_locked(lock.fd, std::to_string(::getpid()) + "\n", ignored);
      return home;
    }
    case sys::LockState::busy:
      trace(home_in_use_line(paths.home, holder_pid(lock.text)));
      return {};
    case sys::LockState::failed:
      trace(home_unlocked_line(paths.home, lock_failure_reason(file, lock.ec)));
      return {};
  }
  return {};
}
