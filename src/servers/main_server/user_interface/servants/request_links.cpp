// request_links.cpp -- the request queue's side of the movie operations.
#include "request_links.h"

#include "calendar.h"
#include "request_manager_i.h"
#include "servant_frame.h"
#include "trace.h"
#include "user_lookup.h"

#include <map>

// The movie is matched by its address, so the call must come before the movie object is destroyed,
// as release_movie does by calling it first.
void detach_requests(ServerState& st, movie& m) {
  forget_movie(st.catalogue.requests, st.catalogue.locked_movies, &m);
}

void describe_requests(ServerState& st, const movie& m, const std::string& users,
                       ::movie_data::_res_list_seq& out) {
  // The output is sized to the request count before any name is looked up, and the user text is
  // parsed only when the movie has requests, so a movie without requests never needs a readable
  // user list.
  const std::vector<Request*> requests = st.catalogue.requests.of_movie(&m);
  out.length(static_cast<CORBA::ULong>(requests.size()));
  if (requests.empty()) return;
  std::map<int, std::string> names;
  for (const auto& u : parse_users(users)) names.emplace(u.uid, u.name);  // the first counts
  CORBA::ULong k = 0;
  for (const Request* r : requests) {
    auto who = names.find(r->requestor_id);
    // Refusing here aborts the whole listing at the first unknown requester, leaving entries
    // already written in out.
    if (who == names.end()) refuse<no_info_available>("Requestor not in database...");
    reservation& res = out[k++];
    request_manager_i::describe(*r, who->second, res);
    trace("Request id: " + std::to_string(res.request_id));
    trace("Requestor: " + who->second);
    trace("Play time: " + sched::time_text(r->play_time));
    trace("Request time: " + sched::time_text(r->request_time));
    trace(std::string("VFS chosen: ") + res.VFS_chosen.in());
    trace("Choice status: " + std::to_string(res.choice_status));
    trace(std::string("Movie name: ") + res.moviename.in());
  }
}
