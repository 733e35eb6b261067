// pending_operations.cpp -- the operations on movies and requests, which
// this server does not offer yet: each writes its trace line, checks the
// session and refuses with its own exception.
#include "request_manager_i.h"
#include "trace.h"

namespace {

// Every operation of this file ends here by throwing. The value-returning methods below therefore
// need no return statement, because this template is [[noreturn]].
template <typename E>
[[noreturn]] void not_offered(ServerState& st, const char* operation, const session_context& ctx) {
  // The trace line is written before the lock is taken, so the call shows even while another
  // thread holds the server lock.
  trace(std::string("<<") + operation + ">> called");
  // The lock is held by hold until the exception leaves this function.
  LockHold hold(st.lock);
  // The session is looked at first, with the same exception type E, before the not-offered
  // refusal.
  session_or_refuse<E>(st, ctx);
  // For example, copy_movie is refused with "copy_movie is not offered by this server yet".
  refuse<E>(std::string(operation) + " is not offered by this server yet");
}

}  // namespace

// A request for information is refused with no_info_available.
movie_data* movie_manager_i::get_movie_info(const session_context& ctx, const char*) {
  not_offered<no_info_available>(st_, "get_movie_info", ctx);
}
// Both play operations refuse with cant_play_movie.
CORBA::Short movie_manager_i::play_movie(const session_context& ctx, const char*) {
  not_offered<cant_play_movie>(st_, "play_movie", ctx);
}
CORBA::Short movie_manager_i::play_movie_from(const session_context& ctx, const char*,
                                              const char*) {
  not_offered<cant_play_movie>(st_, "play_movie_from", ctx);
}
// Inserting, removing, copying, transferring and changing a movie's owner, mode or weight all
// refuse with request_invalid.
CORBA::Short movie_manager_i::insert_movie(const session_context& ctx, const MovieAttributes&) {
  not_offered<request_invalid>(st_, "insert_movie", ctx);
}
CORBA::Short movie_manager_i::insert_movie_in(const session_context& ctx,
                                              const MovieAttributes&, const char*) {
  not_offered<request_invalid>(st_, "insert_movie_in", ctx);
}
CORBA::Short movie_manager_i::remove_movie(const session_context& ctx, const char*) {
  not_offered<request_invalid>(st_, "remove_movie", ctx);
}
// Both lock operations refuse with cant_lock, whatever time is given.
CORBA::Short movie_manager_i::lock_movie(const session_context& ctx, const char*,
                                         const req_time&) {
  not_offered<cant_lock>(st_, "lock_movie", ctx);
}
CORBA::Short movie_manager_i::lock_movie_on(const session_context& ctx, const char*,
                                            const req_time&, const char*) {
  not_offered<cant_lock>(st_, "lock_movie_on", ctx);
}
// Both unlock operations refuse with cant_unlock.
CORBA::Short movie_manager_i::unlock_movie(const session_context& ctx, const char*) {
  not_offered<cant_unlock>(st_, "unlock_movie", ctx);
}
CORBA::Short movie_manager_i::unlock_movie_on(const session_context& ctx, const char*,
                                              const char*) {
  not_offered<cant_unlock>(st_, "unlock_movie_on", ctx);
}
CORBA::Short movie_manager_i::copy_movie(const session_context& ctx, const char*, const char*,
                                         CORBA::Boolean) {
  not_offered<request_invalid>(st_, "copy_movie", ctx);
}
CORBA::Short movie_manager_i::transfer_movie(const session_context& ctx, const char*,
                                             const char*, CORBA::Boolean) {
  not_offered<request_invalid>(st_, "transfer_movie", ctx);
}
CORBA::Short movie_manager_i::change_movie_owner(const session_context& ctx, const char*,
                                                 const char*) {
  not_offered<request_invalid>(st_, "change_movie_owner", ctx);
}
CORBA::Short movie_manager_i::change_movie_mode(const session_context& ctx, const char*,
                                                CORBA::Long) {
  not_offered<request_invalid>(st_, "change_movie_mode", ctx);
}
CORBA::Short movie_manager_i::change_admin_weight(const session_context& ctx, const char*,
                                                  CORBA::Float) {
  not_offered<request_invalid>(st_, "change_admin_weight", ctx);
}

// Every request manager operation refuses with request_invalid, including the queue listing.
CORBA::Long request_manager_i::request_movie(const session_context& ctx, const char*,
                                             const req_time&) {
  not_offered<request_invalid>(st_, "request_movie", ctx);
}
CORBA::Long request_manager_i::request_movie_on(const session_context& ctx, const char*,
                                                const req_time&, const char*) {
  not_offered<request_invalid>(st_, "request_movie_on", ctx);
}
CORBA::Short request_manager_i::cancel_request(const session_context& ctx, CORBA::Long) {
  not_offered<request_invalid>(st_, "cancel_request", ctx);
}
request_manager::reservation_list* request_manager_i::show_request_queue(
    const session_context& ctx) {
  not_offered<request_invalid>(st_, "show_request_queue", ctx);
}
