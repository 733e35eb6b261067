// servant_frame.h -- the frame every operation of the servant chain shares:
// its one hold of the server lock, its session check raising the
// operation's own exception, and that exception's reason.
#pragma once

#include "broker.h"
#include "server_state.h"
#include "uinterf.hh"

#include <chrono>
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

// The caller of the request this thread dispatches, as the sessions see it.
inline SessionCall session_call(const ServerState& st) {
  SessionCall call;
  call.host = broker::caller_host();
  call.idle_limit = std::chrono::seconds(st.config.session_idle_limit);
  return call;
}

// The session of ctx, or the operation's exception "Context verification
// failed": no session has the number, it ended unused, or it is another
// host's. That refusal is answered only at its turn, after the lock is let
// go (see RefusalGate). While too many refusals wait, a connection that has
// one of them gets TRANSIENT before its session is looked at. The lock must
// be held.
template <typename E>
context& session_or_refuse(ServerState& st, const session_context& ctx) {
  const std::string caller = broker::caller_address();
  if (st.refusals.turn_away(caller, st.config.session_refusal_waiters))
    throw CORBA::TRANSIENT(omni::TRANSIENT_POANoResource, CORBA::COMPLETED_NO);
  context* c = st.catalogue.sessions.use_context(ctx.session_id, session_call(st));
  if (!c) {
    const auto turn = st.refusals.enter(caller, st.config.session_refusal_rate);
    RefusalGate& gate = st.refusals;
    st.lock.defer([&gate, caller, turn] { gate.wait_turn(caller, turn); });
    refuse<E>("Context verification failed");
  }
  return *c;
}

// The reason for a refused name, naming what is wrong with it.
inline std::string bad_name_reason(const std::string& what, const std::string& problem) {
  return "Invalid " + what + " name: " + problem;
}
