// movie.h -- a catalogue entry for one movie, filed in a directory: its
// name, owner and rights, the description of its streams, its stored copies
// on video and archive servers, its status word and the administrator's
// weight; and the pure rules on descriptions and statuses. Its requests are
// the request queue's, which answers for them by movie.
#pragma once

#include "movie_description.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct StoredFile;

// Movie status bits.
namespace movie_status {
constexpr int idle = 0, busy = 2, locked = 4, creating = 8, abstract = 16, archive = 32;
}
constexpr int kMovieIdle = movie_status::idle;
constexpr int kMovieAbstract = movie_status::abstract;  // no stored copy yet

// Access bits of directories and movies: what users other than the owner
// and user 0 may do.
constexpr int kReadAccess = 1;
constexpr int kWriteAccess = 2;

// What is wrong with a description for the save file (a line end in any
// text, a leading blank or tab that the reader would take for indentation,
// a stream's info that would end its list), as a phrase; nothing when it
// can be saved and read back unchanged.
std::optional<std::string> description_problem(const MovieDescription& d);

// Whole megabytes (bytes / 1048576, rounded down) of the first stream's
// counted size; 0 for a constant size or no stream. The length of a new
// stored copy.
std::int32_t first_stream_megabytes(const MovieDescription& d);
// The same as a client sees a movie's length: -1 for a constant size or no
// stream.
float reported_length(const MovieDescription& d);

// A movie's status from the whole status bits of its copies on video
// servers and on archive servers.
int movie_status_of(const std::vector<int>& video_copies, const std::vector<int>& archive_copies);

class movie {
 public:
  movie() = default;
  explicit movie(std::string name) : name_(std::move(name)) {}
  // Copies hold counted references: a second entry comes from copy_entry.
  movie(const movie&) = delete;
  movie& operator=(const movie&) = delete;

  // A number no other movie of this process has: work that goes on after
  // an unlocked section finds its movie again by it, whatever its path has
  // become meanwhile.
  const std::uint64_t serial = new_serial();

  const std::string& get_movie_name() const { return name_; }
  void set_movie_name(std::string name) { name_ = std::move(name); }
  int get_owner_id() const { return owner_id_; }
  int get_access_rights() const { return access_rights_; }
  float get_admin_weight() const { return admin_weight_; }
  int get_status() const { return status_; }

  // 13 unless caller is user 0.
  int set_owner_id(int owner, int caller);
  // 13 unless caller is user 0 or the owner.
  int set_access_rights(int rights, int caller);
  // Whether caller may read the movie (request, copy or lock it): user 0,
  // the owner, or anyone when the read bit is set.
  bool may_read(int caller) const {
    return caller == 0 || caller == owner_id_ || (access_rights_ & kReadAccess);
  }
  // Stores the weight; returns the previous one.
  float set_admin_weight(float weight);

  // The stream description; null until set.
  const MovieDescription* get_description() const { return description_ ? &*description_ : nullptr; }
  void set_description(MovieDescription d) { description_ = std::move(d); }

  // Its copies on video servers (file list) and on archive servers (archive
  // list), in order; the movie holds one counted reference on each.
  const std::vector<StoredFile*>& get_file_list() const { return file_list_; }
  const std::vector<StoredFile*>& get_archive_list() const { return archive_list_; }
  // Appends the record (the caller hands over a reference); an abstract
  // movie becomes idle.
  void add_to_file_list(StoredFile* f);
  void add_to_archive_list(StoredFile* f);
  // Removes that record; -1 when not listed. A list left empty makes the
  // movie abstract.
  int remove_from_file_list(StoredFile* f);
  int remove_from_archive_list(StoredFile* f);

  // Recomputes the status from the copies, stores and returns it.
  int calculate_movie_status();

  // The stored status word alone. Nothing calls these: a movie is locked
  // through its copies and its status then recomputed from them.
  // The word narrowed to a short: non-zero when any bit is set.
  short is_locked() const { return static_cast<short>(status_); }
  // -1 unless the status is 0; else it becomes locked, 0.
  int lock_movie();
  // -1 unless the status is exactly locked; else it becomes 0, 0.
  int unlock_movie();
  // 0 becomes locked and locked 0; any other status stays.
  void toggle_lock();

  // A second catalogue entry of the same name, owner, rights, weight and
  // description, sharing every stored copy: each gains one reference and
  // the new entry among its movies. The source's status is refreshed.
  std::unique_ptr<movie> copy_entry();

 private:
  friend class MovieRecord;
  static std::uint64_t new_serial();
  std::string name_;
  int owner_id_ = 0;
  int access_rights_ = 0;
  float admin_weight_ = 0;
  int status_ = kMovieAbstract;
  std::optional<MovieDescription> description_;
  std::vector<StoredFile*> file_list_;
  std::vector<StoredFile*> archive_list_;
};
