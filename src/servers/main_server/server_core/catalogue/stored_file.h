// stored_file.h -- the record of one stored copy of a movie on a storage
// server: its stored name, size, state, and the movies that list it. A
// server owns the records of its copies (StorageServer::files); movies hold
// counted references to them (plain pointers, see release_file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class movie;
struct StorageServer;

// Status bits of a copy. Busy is not stored: it is derived from the number
// of running copies that read from the record.
namespace copy_status {
constexpr int ready = 0, busy = 1, uploading = 2, locked = 4, invalid = 8;
}

struct StoredFile {
  // A new record with a serial number no other record of this process has.
  explicit StoredFile(std::string stored_name = "");
  // A record that was on a video server says so when it ends, attached or
  // not (a trace line only: its stored file is never touched from here).
  ~StoredFile();
  StoredFile(const StoredFile&) = delete;
  StoredFile& operator=(const StoredFile&) = delete;

  // Found again by this after every unlocked section; never reused.
  const std::uint64_t serial;
  std::string name;          // the file's name on its server
  std::int32_t length = 0;   // megabytes
  float priority = 0;        // eviction priority
  int status = copy_status::ready;  // every bit but busy
  int spare = 0;
  int quality = 0;
  std::optional<std::int64_t> lock_time;  // Unix seconds; unset when never locked
  bool changed = false;      // the scheduler's pass has raised the priority
  int readers = 0;           // running copies with this record as source
  int refs = 1;              // counted references (movies)
  StorageServer* server = nullptr;  // null: detached, its end touches no stored file
  bool on_video = false;            // set when a video server took the record
  std::vector<movie*> movies;       // not owned
  // Its copy has ended well, and the save that says so is on its way to
  // disk: the save file has it complete already, everyone else sees it
  // uploading until that save has landed (so that no one sees a copy
  // complete that a crash would drop).
  bool completing = false;

  // The status bits as clients see them.
  int status_bits() const { return status | (readers > 0 ? copy_status::busy : 0); }
  // The same as the save file writes them.
  int saved_bits() const {
    return completing ? status_bits() & ~copy_status::uploading : status_bits();
  }
  bool uploading() const { return (status & copy_status::uploading) != 0; }
  // A copy still writes into its stored file.
  bool being_written() const { return uploading() && !completing; }
  bool is_locked() const { return (status & copy_status::locked) != 0; }
  // A copy that can be read: neither uploading nor invalid.
  bool complete() const {
    return (status & (copy_status::uploading | copy_status::invalid)) == 0;
  }

  // -1 when already locked; else locked from t.
  int lock(std::int64_t t);
  // -1 when not locked; the lock time stays.
  int unlock();

  // Adds m to the movies unless listed (-1 then); raises the priority to m's
  // weight when that is higher. A record with no movie yet first takes its
  // length from m's first bitstream.
  int set_associated_movie(movie* m, float weight, std::int32_t length_from_movie);
  // -1 when m is not listed.
  int unset_associated_movie(movie* m);

  // "<~file_on_VFS>" for a video server's record, once: the end of an
  // attached record writes it before its removal lines, the destructor
  // otherwise.
  void trace_end();

 private:
  bool end_traced_ = false;
};
