// request_links.cpp -- the request queue's side of the movie operations.
// Requests and locks keep no movies yet, so there is nothing to undo or
// describe.
#include "request_links.h"

void detach_requests(ServerState&, movie&) {}

void describe_requests(ServerState&, const movie&, ::movie_data::_res_list_seq& out) {
  out.length(0);
}
