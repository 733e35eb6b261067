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
