// request_links.cpp -- the request queue's side of the movie operations.
#include "request_links.h"

#include "request_manager_i.h"
#include "servant_frame.h"
#include "user_lookup.h"

#include <map>

// Hands forget_movie the request queue, the locked-movie set and m's address; what is removed from
// each is decided there.
void detach_requests(ServerState& st, movie& m) {
  forget_movie(st.catalogue.requests, st.catalogue.locked_movies, &m);
}

// The reply is sized before any lookup, so a movie with no requests gets an empty list and the
// user file is never read. A single requestor missing from the user file refuses the whole
// operation, leaving out partly filled.
void describe_requests(ServerState& st, const movie& m, ::movie_data::_res_list_seq& out) {
  const std::vector<Request*> requests = st.catalogue.requests.of_movie(&m);
  out.length(static_cast<CORBA::ULong>(requests.size()));
  if (requests.empty()) return;
  const auto text = read_user_file(st);
  if (!text) refuse<no_info_available>(kNoUserFile);
  std::map<int, std::string> names;
  for (const auto& u : parse_users(*text)) names.emplace(u.uid, u.name);  // the first counts
  CORBA::ULong k = 0;
  for (const Request* r : requests) {
    auto who = names.find(r->requestor_id);
    if (who == names.end()) refuse<no_info_available>("Requestor not in database...");
    request_manager_i::describe(*r, who->second, out[k++]);
  }
}
