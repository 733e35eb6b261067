// movie_removal.cpp -- releasing deleted movies.
#include "movie_removal.h"

#include "record_ends.h"
#include "request_links.h"
#include "stored_file.h"

#include <cassert>

void release_movie(ServerState& st, std::unique_ptr<movie> m) {
  assert(st.lock.held_by_me());
  if (!m) return;
  detach_requests(st, *m);
  // Copies the lists first: a record's end takes it out of the movie's lists.
  std::vector<StoredFile*> copies = m->get_file_list();
  const auto& archive = m->get_archive_list();
  copies.insert(copies.end(), archive.begin(), archive.end());
  for (StoredFile* f : copies) {
    m->remove_from_file_list(f);
    m->remove_from_archive_list(f);
    f->unset_associated_movie(m.get());
    release_file(f, st.lock, st.catalogue.remote_work);
  }
  m.reset();
}

void release_subtree(ServerState& st, std::unique_ptr<directory> top) {
  if (!top) return;
  // Depth first: the subdirectories, first to last, then the node's own
  // movies, as a deleted directory lets go of what it holds.
  for (auto& sub : top->take_subdirs()) release_subtree(st, std::move(sub));
  for (auto& m : top->take_movies()) release_movie(st, std::move(m));
}
