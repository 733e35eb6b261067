// file_store.cpp -- whole-file reads and atomic whole-file replacement.
#include "file_store.h"

#include "atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgfiles {

ReadResult read_whole_file(const std::string& path, std::string& out) {
  out.clear();
  ReadResult result;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  result.opened = true;
  // Read straight into the result: one copy, sized from the file (plus one
  // byte, so that the end is seen without growing).
  struct stat st;
  size_t room = 4096;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    room = static_cast<size_t>(st.st_size) + 1;
  size_t used = 0;
  out.resize(room);
  for (;;) {
    if (used == out.size()) out.resize(out.size() * 2);
    ssize_t n = ::read(fd, &out[used], out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = errno;
      ::close(fd);
      out.resize(used);
      return result;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(used);
  return result;
}

ReplaceResult replace_whole_file(const std::string& path, const std::string& content) {
  atomic_file::Options options;
  options.mode = 0600;
  atomic_file::Result written = atomic_file::rewrite(path, content, options);
  ReplaceResult result;
  result.created = written.step != atomic_file::Step::create;
  // Once renamed the new content is in place; a directory that could not be
  // synced does not undo that.
  if (!written.ok() && written.step != atomic_file::Step::sync_directory)
    result.error = written.error != 0 ? written.error : EIO;
  return result;
}

}  // namespace pgfiles
