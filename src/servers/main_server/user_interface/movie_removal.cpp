// movie_removal.cpp -- releasing deleted movies.
#include "movie_removal.h"

#include "request_links.h"

#include <cassert>

void release_movie(ServerState& st, std::unique_ptr<movie> m) {
  // The caller holds the server lock. Requests are detached before the movie is destroyed, so none
  // keeps pointing at it.
  assert(st.lock.held_by_me());
  if (!m) return;
  detach_requests(st, *m);
  m.reset();
}

void release_subtree(ServerState& st, std::unique_ptr<directory> top) {
  if (!top) return;
  // Movies are released first, then every subdirectory, depth-first.
  for (auto& m : top->take_movies()) release_movie(st, std::move(m));
  for (auto& sub : top->take_subdirs()) release_subtree(st, std::move(sub));
}
