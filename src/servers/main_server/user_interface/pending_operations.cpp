// pending_operations.cpp -- the operations on stored files, movie locks,
// play and requests, which this server does not offer yet: each writes
// its trace line, checks the session and refuses with its own exception.
#include "request_manager_i.h"
#include "trace.h"

namespace {

template <typename E>
[[noreturn]] void not_offered(ServerState& st, const char* operation, const session_context& ctx) {
  trace(std::string("<<") + operation + ">> called");
  LockHold hold(st.lock);
  session_or_refuse<E>(st, ctx);
  refuse<E>(std::string(operation) + " is not offered by this server yet");
}

}  // namespace

CORBA::Short file_manager_i::transfer_file(const session_context& ctx, const char*, const char*,
                                           const char*) {
  not_offered<file_operation_failed>(st_, "transfer_file", ctx);
}
CORBA::Short file_manager_i::copy_file(const session_context& ctx, const char*, const char*,
                                       const char*) {
  not_offered<file_operation_failed>(st_, "copy_file", ctx);
}
CORBA::Short file_manager_i::remove_file_from(const session_context& ctx, const char*,
                                              const char*) {
  not_offered<file_operation_failed>(st_, "remove_file_from", ctx);
}

CORBA::Short movie_manager_i::play_movie(const session_context& ctx, const char*) {
  not_offered<cant_play_movie>(st_, "play_movie", ctx);
}
CORBA::Short movie_manager_i::play_movie_from(const session_context& ctx, const char*,
                                              const char*) {
  not_offered<cant_play_movie>(st_, "play_movie_from", ctx);
}
CORBA::Short movie_manager_i::lock_movie(const session_context& ctx, const char*,
                                         const req_time&) {
  not_offered<cant_lock>(st_, "lock_movie", ctx);
}
CORBA::Short movie_manager_i::lock_movie_on(const session_context& ctx, const char*,
                                            const req_time&, const char*) {
  not_offered<cant_lock>(st_, "lock_movie_on", ctx);
}
CORBA::Short movie_manager_i::unlock_movie(const session_context& ctx, const char*) {
  not_offered<cant_unlock>(st_, "unlock_movie", ctx);
}
CORBA::Short movie_manager_i::unlock_movie_on(const session_context& ctx, const char*,
                                              const char*) {
  not_offered<cant_unlock>(st_, "unlock_movie_on", ctx);
}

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
