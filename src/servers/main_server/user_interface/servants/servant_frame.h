// servant_frame.h -- the frame every operation of the servant chain shares:
// its one hold of the server lock, its session check raising the
// operation's own exception, and that exception's reason.
#pragma once

#include "broker.h"
#include "server_state.h"
#include "state_files.h"
#include "uinterf.hh"

#include <chrono>
#include <string>
#include <type_traits>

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
  call.address = broker::caller_address();
  call.idle_limit = std::chrono::seconds(st.config.session_idle_limit);
  return call;
}

// The session of ctx, or the operation's exception "Context verification
// failed": no session has the number, it ended unused, or it is another
// host's. A session of the caller's host that ended unused is told so at
// once: the number was the caller's own, no guess. Any other refusal is
// answered only at its host's turn, after the lock is let go (see
// RefusalGate). While the caller's host, or all hosts, have their room of
// refusals waiting, its calls get TRANSIENT before their session is looked
// at, so that the quick answer says nothing about the number; only a
// connection that carries the very session it names goes on as ever. The
// lock must be held.
template <typename E>
context& session_or_refuse(ServerState& st, const session_context& ctx) {
  static const char* const kRefused = "Context verification failed";
  const SessionCall call = session_call(st);
  SessionTable& sessions = st.catalogue.sessions;
  if (sessions.ended(ctx.session_id, call)) refuse<E>(kRefused);
  const RefusalRoom room{st.config.session_refusal_waiters,
                         st.config.session_refusal_waiters_total};
  if (!sessions.carries(ctx.session_id, call) &&
      st.refusals.turn_away(call.host, call.address, room)) {
    // Turned away once, a connection must be let in anew before it counts
    // as one that carries a session; until then, while the room stays
    // full, its calls are turned away before they are dispatched.
    sessions.forget_connection(call.address);
    throw CORBA::TRANSIENT(omni::TRANSIENT_POANoResource, CORBA::COMPLETED_NO);
  }
  if (context* c = sessions.use_context(ctx.session_id, call)) {
    st.refusals.let_in(call.host, call.address);
    return *c;
  }
  const RefusalTicket ticket = st.refusals.enter(call.host);
  RefusalGate& gate = st.refusals;
  const int rate = st.config.session_refusal_rate;
  st.lock.defer([&gate, ticket, rate] { gate.wait_turn(ticket, rate); });
  refuse<E>(kRefused);
}

// The reason for a refused name, naming what is wrong with it.
inline std::string bad_name_reason(const std::string& what, const std::string& problem) {
  return "Invalid " + what + " name: " + problem;
}

// An operation that changes saved state: body takes its hold and makes the
// change; the answer comes only once a save that holds the change is on
// disk. A save that cannot land within its wait answers the operation's
// exception with the reason, never done: the change stays in memory and
// the next save that lands carries it.
template <typename E, typename Body>
auto changed(ServerState& st, Body&& body) -> decltype(body()) {
  forget_my_save();
  if constexpr (std::is_void_v<decltype(body())>) {
    body();
    const std::string why = change_saved(st);
    if (!why.empty()) refuse<E>(why);
  } else {
    auto result = body();
    const std::string why = change_saved(st);
    if (!why.empty()) refuse<E>(why);
    return result;
  }
}
