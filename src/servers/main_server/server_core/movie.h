// movie.h -- a catalogue entry for one movie, filed in a directory. Only
// what the directory tree needs of it so far: its name, owner, rights,
// administrator's weight and status word.
#pragma once

#include <string>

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

 private:
  friend class MovieRecord;
  std::string name_;
  int owner_id_ = 0;
  int access_rights_ = 0;
  float admin_weight_ = 0;
  int status_ = kMovieAbstract;
};
