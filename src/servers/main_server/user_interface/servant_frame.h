// servant_frame.h -- the frame every operation of the servant chain shares:
// its one hold of the server lock, its session check raising the
// operation's own exception, and that exception's reason.
#pragma once

#include "server_state.h"
#include "uinterf.hh"

#include <string>

// The declared exception of an operation, with its reason.
template <typename E>
[[noreturn]] void refuse(const std::string& reason) {
  throw E(reason.c_str());
}
template <>
[[noreturn]] inline void refuse<no_contents>(const std::string&) {
  throw no_contents();
}

// The session of ctx, or the operation's exception "Context verification
// failed". The lock must be held.
template <typename E>
context& session_or_refuse(ServerState& st, const session_context& ctx) {
  context* c = st.catalogue.sessions.check_context(ctx.session_id);
  if (!c) refuse<E>("Context verification failed");
  return *c;
}

// The reason for a refused name, naming what is wrong with it.
inline std::string bad_name_reason(const std::string& what, const std::string& problem) {
  return "Invalid " + what + " name: " + problem;
}
