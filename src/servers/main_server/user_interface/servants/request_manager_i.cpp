// request_manager_i.cpp -- play requests: registering one for a play time
// (on a named video server or wherever the scheduler places it),
// cancelling one, and listing the queue.
#include "request_manager_i.h"

#include "calendar.h"
#include "clock.h"
#include "movie.h"
#include "movie_convert.h"
#include "state_files.h"
#include "trace.h"
#include "user_lookup.h"

#include <map>

// The VFS shows "Not chosen" until a server is set. The choice status is the request's fixed flag,
// which request_movie_on sets to 1 only when a server was named. Both times pass through
// req_time_from.
void request_manager_i::describe(const Request& r, const std::string& requestor,
                                 reservation& res) {
  res.request_id = r.id;
  res.VFS_chosen =
      CORBA::string_dup(r.system_chosen ? r.system_chosen->name.c_str() : "Not chosen");
  res.choice_status = static_cast<CORBA::Short>(r.fixed);
  res.request_time = req_time_from(r.request_time);
  res.play_time = req_time_from(r.play_time);
  res.requestor = CORBA::string_dup(requestor.c_str());
  res.moviename = CORBA::string_dup(request_movie_name(r).c_str());
}

// A null server name leaves the request with no chosen system and unfixed.
CORBA::Long request_manager_i::request_movie(const session_context& ctx, const char* path,
                                             const req_time& play_time) {
  trace(std::string("<<request_movie>> - ") + path + " called");
  trace_time(play_time);
  return request_movie_on(ctx, path, play_time, nullptr);
}

CORBA::Long request_manager_i::request_movie_on(const session_context& ctx, const char* path,
                                                const req_time& play_time,
                                                const char* VFS_name) {
  // The clock is read once, before the lock is waited for, so the past-time check compares against
  // the moment the call arrived.
  const std::int64_t now = server_clock::now();
  return changed<request_invalid>(st_, [&]() -> CORBA::Long {
    LockHold hold(st_.lock);
    context& c = session_or_refuse<request_invalid>(st_, ctx);
    trace(std::string("<<request_movie_on>> - ") + path + " called");
    trace_time(play_time);
    Catalogue& cat = st_.catalogue;
    StorageServer* named = nullptr;
    // A server name that matches no video server is refused before the movie is even looked up.
    if (VFS_name) {
      named = cat.servers.find(ServerKind::video, VFS_name);
      if (!named) refuse<request_invalid>("Can't identify the requested destination system...");
    }
    movie* m = get_movie_from_path(c.current_dir, path, c.user_id);
    if (!m) refuse<request_invalid>("Movie doesn't exist or you have no permission to access it");
    // The client's calendar fields are taken as local time. The res_type of play_time is not
    // consulted.
    const std::int64_t play = sched::local_seconds({play_time.year, play_time.month, play_time.day,
                                                    play_time.hour, play_time.minute,
                                                    play_time.second});
    // A play time equal to now passes; only a strictly earlier one is refused.
    if (play < now) refuse<request_invalid>("Sorry, can't lock movies in the past...");
    if (!m->may_read(c.user_id))
      refuse<request_invalid>("Sorry, you have no permission to request this movie...");
    // The queue reports 0 when every id is taken, so 0 is never handed out as a request id.
    const long id = cat.requests.lowest_free_id();
    if (id == 0) refuse<request_invalid>("Sorry, all request ID's are currently in use...");

    auto r = std::make_unique<Request>();
    r->id = id;
    r->associated_movie = m;
    r->movie_name = m->get_movie_name();
    // The request time is read anew under the lock, so it can be later than now.
    r->request_time = server_clock::now();
    r->play_time = play;
    r->requestor_id = c.user_id;
    r->system_chosen = named;
    r->fixed = named ? 1 : 0;
    r->priority.base = m->get_admin_weight();
    // The length is the seconds from request to play plus the configured time-out. It is computed
    // before r is moved, because r is empty afterwards. Example: play 600 s after the request with
    // a time-out of 300 gives 900, and 900 / 30 + 1 = 31 is sent below.
    const std::int64_t length = r->play_time - r->request_time + st_.config.request_timeout;
    cat.requests.append_newest(std::move(r));

    st_.notifier.system_configuration(st_.config);
    st_.notifier.time_length(m->get_movie_name(),
                             static_cast<int>(static_cast<std::uint32_t>(length) / 30 + 1));
    // The save is started inside the body; changed answers only once a save holding the new
    // request is on disk.
    save();
    return id;
  });
}

CORBA::Short request_manager_i::cancel_request(const session_context& ctx,
                                               CORBA::Long request_id) {
  trace("<<cancel_request>> " + std::to_string(request_id) + " called");
  return changed<request_invalid>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    context& c = session_or_refuse<request_invalid>(st_, ctx);
    RequestQueue& q = st_.catalogue.requests;
    Request* r = q.find(request_id);
    if (!r) refuse<request_invalid>("Can't find this request!");
    // Only the requester or user id 0 may cancel.
    if (c.user_id != r->requestor_id && c.user_id != 0)
      refuse<request_invalid>("You have no permission to cancel this request");
    // The queue hands back ownership; a null result means the request was found but could not be
    // taken out.
    std::unique_ptr<Request> gone = q.remove(r);
    if (!gone) refuse<request_invalid>("Can't remove this request from registration list");
    // The name is read before gone is reset, because the request is destroyed there.
    const std::string name = request_movie_name(*gone);
    st_.notifier.end(name);
    st_.notifier.comment(name, "Request cancelled by a user");
    gone.reset();
    save();
    return 0;
  });
}

// Nothing is changed here, so there is no changed wrapper and no save. The user file is read only
// when the queue has requests, so an empty queue lists without it.
request_manager::reservation_list* request_manager_i::show_request_queue(
    const session_context& ctx) {
  trace("<<show_request_queue>> called");
  LockHold hold(st_.lock);
  session_or_refuse<request_invalid>(st_, ctx);
  const RequestQueue& q = st_.catalogue.requests;
  std::map<int, std::string> names;
  if (!q.empty()) {
    const auto text = read_user_file(st_);
    if (!text) refuse<request_invalid>(kNoUserFile);
    for (const auto& u : parse_users(*text)) names.emplace(u.uid, u.name);  // the first counts
  }
  request_manager::reservation_list_var out = new request_manager::reservation_list;
  out->length(static_cast<CORBA::ULong>(q.size()));
  CORBA::ULong k = 0;
  for (const auto& r : q.list()) {
    auto who = names.find(r->requestor_id);
    // An unknown requester refuses the whole listing; the _var releases the partly filled list.
    if (who == names.end()) refuse<request_invalid>("Requestor not in database...");
    describe(*r, who->second, out[k++]);
    trace("Play time: " + sched::time_text(r->play_time));
    trace("Registration time: " + sched::time_text(r->request_time));
  }
  // _retn hands the sequence to the caller without freeing it.
  return out._retn();
}
