// journal_file.h -- the journal of remote work on disk, beside the save
// file: pieces of work are noted in memory as they begin and end (under
// the server lock, never waiting for the disk), and written by sync, which
// makes each beginning lasting before the remote step it announces.
#pragma once

#include "dir.h"
#include "work_journal.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class JournalFile {
 public:
  // The file of path's last component in dir, which must outlive it (the
  // server's home); path names it in messages. compact_at: a file that
  // grows past it is rewritten with the open work alone.
  JournalFile(const sys::Dir& dir, std::string path, std::size_t compact_at = 65536);
  // The same in the directory of path, opened here.
  explicit JournalFile(std::string path, std::size_t compact_at = 65536);
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  const std::string& path() const { return path_; }

  // Any thread, the server lock held or not: memory only.
  void begun(const Work& w);
  void ended(std::uint64_t id);

  // Without the server lock: writes what was noted. A beginning among it is
  // on disk (file and, when the file was made, its directory synced) when
  // this returns true. A failure is said once in a line until a sync works
  // again; the lines stay noted for the next sync.
  bool sync();

  // At start, before any other use: the work an earlier run left open.
  // False when the file exists and cannot be read.
  bool read_open(JournalRead& out) const;
  // At start: the file rewritten (atomically) to hold exactly this open
  // work, which the memory holds as open too.
  bool start_with(const std::vector<Work>& open);

 private:
  bool open_for_append(bool& made);
  bool write_lines(const std::string& lines);
  bool compact();

  sys::Dir own_dir_;       // when opened here
  const sys::Dir& dir_;
  const std::string path_, name_;
  const std::size_t compact_at_;
  std::mutex noted_;                        // guards the next three
  std::string lines_;                       // noted, not written yet
  bool begun_pending_ = false;              // a beginning among them
  std::map<std::uint64_t, std::string> open_;  // the begun lines still open
  std::mutex io_;  // one sync at a time; guards the rest
  int fd_ = -1;
  std::size_t size_ = 0;
  bool failing_ = false;
};
