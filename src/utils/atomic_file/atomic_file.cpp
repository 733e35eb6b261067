// atomic_file.cpp -- temporary file, fsync, rename, directory fsync, by
// paths or relative to an open directory.
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace atomic_file {

namespace {

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A name beside path that nobody else uses: path, ".tmp.", 16 hex digits.
std::string unique_temporary(const std::string& path) {
  unsigned char bytes[8] = {};
  std::size_t done = 0;
  while (done < sizeof bytes) {
    const ssize_t got = getrandom(bytes + done, sizeof bytes - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;  // the exclusive create below still refuses a clash
    }
    done += static_cast<std::size_t>(got);
  }
  std::string name = path + ".tmp.";
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    name += hex;
  }
  return name;
}

int write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

int sync_path(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

// Keeps the current file under previous: a fresh hard link when asked (so
// path stays complete), else a rename. No current file: nothing to keep.
// The link is made under a name of its own and renamed over previous, so
// that a crash at any moment leaves previous in place, old or new. Names
// are relative to dir.
int keep_previous(int dir, const std::string& path, const Options& options) {
  if (options.keep == Keep::by_link) {
    const std::string link = unique_temporary(options.previous);
    if (::linkat(dir, path.c_str(), dir, link.c_str(), 0) != 0) return errno == ENOENT ? 0 : errno;
    if (::renameat(dir, link.c_str(), dir, options.previous.c_str()) == 0) return 0;
    const int e = errno;
    ::unlinkat(dir, link.c_str(), 0);
    return e;
  }
  if (::renameat(dir, path.c_str(), dir, options.previous.c_str()) == 0 || errno == ENOENT)
    return 0;
  return errno;
}

}  // namespace

int sync_directory_of(const std::string& path) { return sync_path(directory_of(path)); }

int sync_directory(int dir) { return ::fsync(dir) == 0 ? 0 : errno; }

Rewrite::Rewrite(std::string path, Options options)
    : dir_(AT_FDCWD), path_(std::move(path)), options_(std::move(options)) {
  create();
}

Rewrite::Rewrite(int dir, std::string name, Options options)
    : dir_(dir), path_(std::move(name)), options_(std::move(options)) {
  create();
}

void Rewrite::create() {
  temporary_ = options_.temporary.empty() ? unique_temporary(path_) : options_.temporary;
  fd_ = ::openat(dir_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options_.mode);
  if (fd_ < 0) created_ = {Step::create, errno};
}

Rewrite::~Rewrite() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlinkat(dir_, temporary_.c_str(), 0);
}

void Rewrite::append(std::string_view bytes) {
  if (fd_ < 0 || !written_.ok()) return;
  if (const int e = write_all(fd_, bytes)) written_ = {Step::write, e};
}

Result Rewrite::finish(std::string_view bytes) {
  append(bytes);
  return finish();
}

Result Rewrite::finish() {
  if (fd_ < 0) return created_.ok() ? Result{Step::create, EBADF} : created_;
  const int fd = fd_;
  fd_ = -1;  // from here every path closes it itself
  auto fail = [&](Step step, int error, bool open) {
    if (open) ::close(fd);
    ::unlinkat(dir_, temporary_.c_str(), 0);
    return Result{step, error};
  };
  if (!written_.ok()) return fail(written_.step, written_.error, true);
  if (::fsync(fd) != 0) return fail(Step::sync, errno, true);
  if (::close(fd) != 0) return fail(Step::write, errno, false);
  if (options_.keep != Keep::nothing) {
    if (const int e = keep_previous(dir_, path_, options_)) return fail(Step::keep_previous, e, false);
  }
  if (::renameat(dir_, temporary_.c_str(), dir_, path_.c_str()) != 0)
    return fail(Step::replace, errno, false);
  // The new name is only lasting once the directory itself is on disk.
  const int e = dir_ == AT_FDCWD ? sync_path(directory_of(path_)) : sync_directory(dir_);
  if (e) return {Step::sync_directory, e};
  return {};
}

Result rewrite(const std::string& path, std::string_view bytes, const Options& options) {
  Rewrite r(path, options);
  if (!r.created().ok()) return r.created();
  return r.finish(bytes);
}

Result rewrite_in(int dir, const std::string& name, std::string_view bytes,
                  const Options& options) {
  Rewrite r(dir, name, options);
  if (!r.created().ok()) return r.created();
  return r.finish(bytes);
}

bool is_unique_temporary(std::string_view name, std::string_view base) {
  constexpr std::string_view tmp = ".tmp.";
  constexpr std::size_t digits = 16;
  if (name.size() != base.size() + tmp.size() + digits || name.substr(0, base.size()) != base ||
      name.substr(base.size(), tmp.size()) != tmp)
    return false;
  for (char c : name.substr(base.size() + tmp.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string describe(const Result& result) {
  static const char* const names[] = {"done", "create", "write", "sync",
                                      "keep previous", "replace", "sync directory"};
  std::string text = names[static_cast<int>(result.step)];
  if (result.error) text += std::string(": ") + std::strerror(result.error);
  return text;
}

}  // namespace atomic_file
