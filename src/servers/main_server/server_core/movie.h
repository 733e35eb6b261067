// movie.h -- a catalogue entry for one movie, filed in a directory. Only
// what the directory tree needs of it so far: its name, owner, rights,
// administrator's weight and status word.
#pragma once

#include "movie_description.h"

#include <optional>
#include <string>
#include <vector>

struct StoredFile;

constexpr int kMovieIdle = 0;
constexpr int kMovieAbstract = 16;  // no stored copy yet

class movie {
 public:
  movie() = default;
  explicit movie(std::string name) : name_(std::move(name)) {}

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

 private:
  friend class MovieRecord;
  std::string name_;
  int owner_id_ = 0;
  int access_rights_ = 0;
  float admin_weight_ = 0;
  int status_ = kMovieAbstract;
  std::optional<MovieDescription> description_;
  std::vector<StoredFile*> file_list_;
  std::vector<StoredFile*> archive_list_;
};
