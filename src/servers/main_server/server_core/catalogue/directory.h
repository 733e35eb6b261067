// directory.h -- a node of the catalogue tree: its subdirectories and
// movies (both owned, in order), its owner and access bits, and the model
// operations that test them. Result codes: 0 done, 2 not found, 13 refused,
// 17 exists or not empty.
#pragma once

#include "movie.h"

#include <memory>
#include <string>
#include <vector>

class directory {
 public:
  // A null parent makes the node its own parent (the root).
  directory(std::string name, directory* parent, int owner, int rights);
  ~directory();
  directory(const directory&) = delete;
  directory& operator=(const directory&) = delete;

  const std::string& get_name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  directory* get_parent() const { return parent_; }
  bool is_root() const { return parent_ == this; }
  int get_owner_id() const { return owner_id_; }
  int get_access_rights() const { return access_rights_; }

  bool may_read(int caller) const;
  bool may_write(int caller) const;

  // "." is this node and ".." its parent, without a test; otherwise the
  // first child of that name when caller may read this node and the child.
  directory* get_subdir(const std::string& name, int caller);

  int create_subdir(const std::string& name, int caller, int rights);
  // Takes the child out of the tree and hands it to the caller, who moves
  // the sessions standing in it and then lets it go (deleting its movies).
  // remove_subdir refuses a child that holds anything (17).
  int remove_subdir(const std::string& name, int caller, std::unique_ptr<directory>& taken);
  int force_remove_subdir(const std::string& name, int caller,
                          std::unique_ptr<directory>& taken);
  int rename_subdir(const std::string& old_name, const std::string& new_name, int caller);
  int set_owner_id(int owner, int caller);
  int set_access_rights(int rights, int caller);

  // The first movie of that name, or null; no access test.
  movie* get_movie(const std::string& name);
  // Appends the movie (the directory owns it from then on); 13 when caller
  // may not write here, and entry stays with the caller.
  int insert_movie(std::unique_ptr<movie>& entry, int caller);
  // Takes the first movie of that name out and hands it to the caller, who
  // releases what it holds: 13 refused, 2 not found.
  int remove_movie(const std::string& name, int caller, std::unique_ptr<movie>& taken);

  const std::vector<std::unique_ptr<directory>>& subdirs() const { return subdirs_; }
  const std::vector<std::unique_ptr<movie>>& movies() const { return movies_; }

  // Empties the node, handing its movies or subdirectories to the caller.
  std::vector<std::unique_ptr<movie>> take_movies() {
    auto out = std::move(movies_);
    movies_.clear();
    return out;
  }
  std::vector<std::unique_ptr<directory>> take_subdirs() {
    auto out = std::move(subdirs_);
    subdirs_.clear();
    return out;
  }

  // For the save-file reader: appends without any test.
  directory* adopt_subdir(std::unique_ptr<directory> child);
  movie* adopt_movie(std::unique_ptr<movie> entry);
  void set_owner_and_rights(int owner, int rights) {
    owner_id_ = owner;
    access_rights_ = rights;
  }

  // True when this node is d or lies below it.
  bool within(const directory* d) const;

 private:
  std::vector<std::unique_ptr<directory>>::iterator find_child(const std::string& name);

  std::vector<std::unique_ptr<directory>> subdirs_;
  std::vector<std::unique_ptr<movie>> movies_;
  directory* parent_;
  std::string name_;
  int owner_id_;
  int access_rights_;
};
