// journal_file.cpp -- appending to the journal, syncing it, rewriting it.
#include "journal_file.h"

#include "atomic_file.h"
#include "state_files.h"
#include "trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// Gives the part of path before its last slash: "a/b" gives "a", "/x" gives "/", and "x" (no
// slash) gives ".".
std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

JournalFile::JournalFile(const sys::Dir& dir, std::string path, std::size_t compact_at)
    : dir_(dir), path_(std::move(path)), name_(base_name(path_)), compact_at_(compact_at) {}

JournalFile::JournalFile(std::string path, std::size_t compact_at)
    : own_dir_([&path] {
        std::error_code ignored;  // a directory that cannot be opened fails every write
        return sys::Dir::open(directory_of(path), ignored);
      }()),
      dir_(own_dir_),
      path_(std::move(path)),
      name_(base_name(path_)),
      compact_at_(compact_at) {}

JournalFile::~JournalFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The line is built before taking noted_ so the hold stays short. It is kept in open_ as well, so
// that a compaction can rewrite the open work alone.
void JournalFile::begun(const Work& w) {
  std::string line = begun_line(w);
  std::lock_guard<std::mutex> g(noted_);
  lines_ += line;
  begun_pending_ = true;
  open_[w.id] = std::move(line);
}

// The end line is noted even for an id that open_ does not hold; erasing an unknown id does
// nothing.
void JournalFile::ended(std::uint64_t id) {
  std::lock_guard<std::mutex> g(noted_);
  lines_ += ended_line(id);
  open_.erase(id);
}

// Exclusive creation comes first so that made tells whether the name is new. Only then does the
// directory need syncing. size_ comes from fstat so that a failed write can be cut back to it.
bool JournalFile::open_for_append(bool& made) {
  made = false;
  std::error_code ec;
  fd_ = dir_.open_file(name_, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0644, ec).release();
  if (fd_ >= 0) {
    made = true;
  } else if (ec == std::errc::file_exists) {
    ec.clear();
    fd_ = dir_.open_file(name_, O_WRONLY | O_APPEND, 0, ec).release();
  }
  if (fd_ < 0) {
    errno = ec.value();
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  size_ = static_cast<std::size_t>(st.st_size);
  // A new name lasts only once its directory is on disk.
  if (made) {
    if (const int e = atomic_file::sync_directory(dir_.fd())) {
      errno = e;
      return false;
    }
  }
  return true;
}

// Partial writes and EINTR loop until every byte is out. size_ grows only on full success, so it
// always marks the end of the last whole write.
bool JournalFile::write_lines(const std::string& lines) {
  bool made = false;
  if (fd_ < 0 && !open_for_append(made)) return false;
  std::size_t done = 0;
  while (done < lines.size()) {
    const ssize_t put = ::write(fd_, lines.data() + done, lines.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      // No half line stays to run into the next one.
      if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
        ::close(fd_);
        // With fd_ at -1, the next write reopens the file.
        fd_ = -1;
      }
      errno = e;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  size_ += lines.size();
  return true;
}

// Rewrites the file with the begun lines still in open_. Pending end lines are not needed there,
// because ended work is already gone from open_.
bool JournalFile::compact() {
  std::string text;
  {
    std::lock_guard<std::mutex> g(noted_);
    for (const auto& [id, line] : open_) text += line;
  }
  atomic_file::Options o;
  o.mode = 0644;
  const atomic_file::Result r = atomic_file::rewrite_in(dir_.fd(), name_, text, o);
  // A failure that comes only at the directory sync still leaves the new file in place, so the
  // appends move to it. The call still returns false with that error.
  if (r.step != atomic_file::Step::done && r.step != atomic_file::Step::sync_directory) {
    errno = r.error;
    return false;
  }
  // The old file is gone from the name: the new one takes the appends.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  bool made = false;
  if (!open_for_append(made)) return false;
  errno = r.error;
  return r.ok();
}

// Lines are taken out under noted_, so begun and ended go on while the disk is busy. io_ keeps two
// syncs from interleaving their writes.
bool JournalFile::sync() {
  std::lock_guard<std::mutex> io(io_);
  std::string lines;
  bool begun = false;
  {
    std::lock_guard<std::mutex> g(noted_);
    lines.swap(lines_);
    begun = begun_pending_;
    begun_pending_ = false;
  }
  if (lines.empty()) return true;
  bool ok;
  // For example, with compact_at_ 65536, size_ 65000 and 600 new bytes, 65600 > 65536 leads to a
  // compaction instead of an append.
  if (size_ + lines.size() > compact_at_) {
    ok = compact();  // the open work alone, these lines' beginnings among it
  } else {
    ok = write_lines(lines);
    // Only a beginning must last before its remote step; an end that a
    // machine's crash loses makes the next start try a deletion once more.
    if (ok && begun && ::fdatasync(fd_) != 0) ok = false;
  }
  if (!ok) {
    const int e = errno;
    {
      std::lock_guard<std::mutex> g(noted_);
      // Failed lines go back in front of any noted meanwhile, so the order in the file stays the
      // order of the notes.
      lines_.insert(0, lines);
      begun_pending_ = begun_pending_ || begun;
    }
    // Only the first failure in a row is traced; a success clears failing_.
    if (!failing_)
      trace("Can't write the journal " + path_ + ": " + std::strerror(e) +
            "; the remote work under way may not be finished after a crash");
    failing_ = true;
    return false;
  }
  failing_ = false;
  return true;
}

bool JournalFile::read_open(JournalRead& out) const {
  std::string text;
  switch (read_whole_file(dir_, name_, text)) {
    // A missing journal counts as no open work.
    case FileRead::missing:
      out = JournalRead{};
      return true;
    case FileRead::unreadable:
      return false;
    case FileRead::ok:
      break;
  }
  out = read_journal(text);
  return true;
}

bool JournalFile::start_with(const std::vector<Work>& open) {
  std::lock_guard<std::mutex> io(io_);
  std::string text;
  {
    std::lock_guard<std::mutex> g(noted_);
    lines_.clear();
    begun_pending_ = false;
    open_.clear();
    for (const Work& w : open) {
      std::string line = begun_line(w);
      text += line;
      open_[w.id] = std::move(line);
    }
  }
  atomic_file::Options o;
  o.mode = 0644;
  const atomic_file::Result r = atomic_file::rewrite_in(dir_.fd(), name_, text, o);
  // The old descriptor names the replaced file, or a file in an unknown state, so it is closed
  // either way. The next append reopens by name.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!r.ok()) {
    trace("Can't write the journal " + path_ + ": " + atomic_file::describe(r));
    return false;
  }
  bool made = false;
  return open_for_append(made);
}
