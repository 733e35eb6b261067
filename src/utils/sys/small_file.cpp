// small_file.cpp -- open, check, read up to a limit, close.
#include "small_file.h"

#include "error.h"
#include "fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace sys {

bool read_small_file(const std::string& path, std::size_t limit, std::string& text,
                     mode_t& mode, std::error_code& ec) {
  text.clear();
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    ec = last_error();
    return false;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    ec = last_error();
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    ec = Refusal::not_regular_file;
    return false;
  }
  mode = st.st_mode;
  std::vector<char> buffer(limit);
  while (text.size() < limit) {
    const ssize_t n = ::read(fd.get(), buffer.data(), limit - text.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
      return false;
    }
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace sys
