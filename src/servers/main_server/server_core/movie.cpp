// movie.cpp -- the movie's own access rules.
#include "movie.h"

#include <algorithm>

int movie::set_owner_id(int owner, int caller) {
  // Only caller 0 may change the owner; any other caller gets 13 and the owner stays.
  if (caller != 0) return 13;
  owner_id_ = owner;
  return 0;
}

int movie::set_access_rights(int rights, int caller) {
  // Caller 0 or the current owner may change the rights; anyone else gets 13 and nothing changes.
  if (caller != 0 && caller != owner_id_) return 13;
  access_rights_ = rights;
  return 0;
}

namespace {
// Matches by pointer identity and removes the first match only; -1 leaves list and status
// untouched, and status turns abstract only on the removal that empties this list.
int remove_from(std::vector<StoredFile*>& list, StoredFile* f, int& status) {
  auto it = std::find(list.begin(), list.end(), f);
  if (it == list.end()) return -1;
  list.erase(it);
  if (list.empty()) status = kMovieAbstract;
  return 0;
}
}  // namespace

void movie::add_to_file_list(StoredFile* f) {
  file_list_.push_back(f);
  // Only an abstract movie becomes idle; any other status word is kept.
  if (status_ == kMovieAbstract) status_ = kMovieIdle;
}

void movie::add_to_archive_list(StoredFile* f) {
  archive_list_.push_back(f);
  if (status_ == kMovieAbstract) status_ = kMovieIdle;
}

int movie::remove_from_file_list(StoredFile* f) { return remove_from(file_list_, f, status_); }
int movie::remove_from_archive_list(StoredFile* f) { return remove_from(archive_list_, f, status_); }
