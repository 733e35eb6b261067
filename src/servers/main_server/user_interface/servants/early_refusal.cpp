// early_refusal.cpp -- the broker's check of each request, before dispatch.
#include "early_refusal.h"

#include "broker.h"

namespace {

ServerState* g_state = nullptr;

void check(const char* operation) {
  // Lets the call through when nothing is installed yet, the operation has no name, or
  // checks_a_session says it checks no session.
  if (!g_state || !operation || !checks_a_session(operation)) return;
  const RefusalRoom room{g_state->config.session_refusal_waiters,
                         g_state->config.session_refusal_waiters_total};
  // Only a true answer from turn_away_early, given this caller's host, address and the configured
  // room, refuses the call, with TRANSIENT and COMPLETED_NO.
  if (g_state->refusals.turn_away_early(broker::caller_host(), broker::caller_address(), room))
    throw CORBA::TRANSIENT(omni::TRANSIENT_POANoResource, CORBA::COMPLETED_NO);
}

}  // namespace

void install_early_refusal(ServerState& st) {
  g_state = &st;
  broker::set_request_check(check);
}
