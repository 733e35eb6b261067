// directory.cpp -- the tree's access rules and changes.
#include "directory.h"

#include <algorithm>

// A null parent makes the node point to itself, which is_root and within rely on to find the top
// of the tree.
directory::directory(std::string name, directory* parent, int owner, int rights)
    : parent_(parent ? parent : this),
      name_(std::move(name)),
      owner_id_(owner),
      access_rights_(rights) {}

directory::~directory() = default;

// Caller 0 and the owner always pass; anyone else needs the bit. For example, the root (owner 0,
// kReadAccess) lets caller 5 read but not write.
bool directory::may_read(int caller) const {
  return caller == 0 || caller == owner_id_ || (access_rights_ & kReadAccess);
}

bool directory::may_write(int caller) const {
  return caller == 0 || caller == owner_id_ || (access_rights_ & kWriteAccess);
}

std::vector<std::unique_ptr<directory>>::iterator directory::find_child(
    const std::string& name) {
  return std::find_if(subdirs_.begin(), subdirs_.end(),
                      [&](const std::unique_ptr<directory>& d) { return d->name_ == name; });
}

// "." and ".." skip the access test; at the root, ".." yields the root itself.
directory* directory::get_subdir(const std::string& name, int caller) {
  if (name == ".") return this;
  if (name == "..") return parent_;
  if (!may_read(caller)) return nullptr;
  auto it = find_child(name);
  if (it == subdirs_.end() || !(*it)->may_read(caller)) return nullptr;
  return it->get();
}

// The new child is owned by the caller. An existing name is not refused, so lookups afterwards
// find the first child of that name.
int directory::create_subdir(const std::string& name, int caller, int rights) {
  if (!may_write(caller)) return 13;
  subdirs_.push_back(std::make_unique<directory>(name, this, caller, rights));
  return 0;
}

// A child holding movies or subdirectories is refused with 17 and stays in place.
int directory::remove_subdir(const std::string& name, int caller,
                             std::unique_ptr<directory>& taken) {
  if (!may_write(caller)) return 13;
  auto it = find_child(name);
  if (it == subdirs_.end()) return 2;
  if (!(*it)->movies_.empty() || !(*it)->subdirs_.empty()) return 17;
  taken = std::move(*it);
  subdirs_.erase(it);
  return 0;
}

// Unlike remove_subdir, this hands over the child with everything below it.
int directory::force_remove_subdir(const std::string& name, int caller,
                                   std::unique_ptr<directory>& taken) {
  if (!may_write(caller)) return 13;
  auto it = find_child(name);
  if (it == subdirs_.end()) return 2;
  taken = std::move(*it);
  subdirs_.erase(it);
  return 0;
}

// new_name is tested against all children, the renamed one included, so renaming a child to its
// own name returns 17.
int directory::rename_subdir(const std::string& old_name, const std::string& new_name,
                             int caller) {
  if (!may_write(caller)) return 13;
  auto it = find_child(old_name);
  if (it == subdirs_.end()) return 2;
  if (find_child(new_name) != subdirs_.end()) return 17;
  (*it)->name_ = new_name;
  return 0;
}

// Only caller 0 may change the owner; the current owner may not.
int directory::set_owner_id(int owner, int caller) {
  if (caller != 0) return 13;
  owner_id_ = owner;
  return 0;
}

// Unlike set_owner_id, the owner may change the rights as well as caller 0.
int directory::set_access_rights(int rights, int caller) {
  if (caller != 0 && caller != owner_id_) return 13;
  access_rights_ = rights;
  return 0;
}

movie* directory::get_movie(const std::string& name) {
  for (auto& m : movies_)
    if (m->get_movie_name() == name) return m.get();
  return nullptr;
}

// On refusal entry is left untouched, so the caller still owns the movie.
int directory::insert_movie(std::unique_ptr<movie>& entry, int caller) {
  if (!may_write(caller)) return 13;
  movies_.push_back(std::move(entry));
  return 0;
}

int directory::remove_movie(const std::string& name, int caller, std::unique_ptr<movie>& taken) {
  if (!may_write(caller)) return 13;
  auto it = std::find_if(movies_.begin(), movies_.end(),
                         [&](const std::unique_ptr<movie>& m) { return m->get_movie_name() == name; });
  if (it == movies_.end()) return 2;
  taken = std::move(*it);
  movies_.erase(it);
  return 0;
}

// The parent link is reset because the child may have been built with another parent or as its own
// root.
directory* directory::adopt_subdir(std::unique_ptr<directory> child) {
  child->parent_ = this;
  subdirs_.push_back(std::move(child));
  return subdirs_.back().get();
}

movie* directory::adopt_movie(std::unique_ptr<movie> entry) {
  movies_.push_back(std::move(entry));
  return movies_.back().get();
}

// Walks up the parent links; the root's link to itself ends the walk when d is never met.
bool directory::within(const directory* d) const {
  for (const directory* at = this;; at = at->parent_) {
    if (at == d) return true;
    if (at->parent_ == at) return false;
  }
}
