// pending_operations.cpp -- the operations on storage servers, stored files,
// movies and requests, which this server does not offer yet: each writes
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

movie_data* movie_manager_i::get_movie_info(const session_context& ctx, const char*) {
  not_offered<no_info_available>(st_, "get_movie_info", ctx);
}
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

