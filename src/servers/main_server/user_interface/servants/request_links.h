// request_links.h -- what the movie operations ask of the request queue and
// the movie locks, which keep their own records. The lock is held for each.
#pragma once

#include "movie.h"
#include "server_state.h"
#include "uinterf.hh"

// The movie is being deleted: it leaves the locked-movies list, and its
// requests lose it (they keep its name for their messages).
void detach_requests(ServerState& st, movie& m);

// A client's view of the movie's requests in its order, each field also
// written to standard output on a labelled line; the requesters' names come
// from users, the user file's text as the operation read it. Raises
// no_info_available when a name cannot be had.
void describe_requests(ServerState& st, const movie& m, const std::string& users,
                       ::movie_data::_res_list_seq& out);
