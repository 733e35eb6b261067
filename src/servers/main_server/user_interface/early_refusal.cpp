// early_refusal.cpp -- the broker's check of each request, before dispatch.
#include "early_refusal.h"

#include "broker.h"

#include <cstring>

namespace {

ServerState* g_state = nullptr;

// Log-ins name no session, and the broker's own operations ("_non_existent"
// and the like) none either.
bool names_a_session(const char* operation) {
  return operation && operation[0] != '_' && std::strcmp(operation, "register_user") != 0;
}

void check(const char* operation) {
  if (!g_state || !names_a_session(operation)) return;
  const RefusalRoom room{g_state->config.session_refusal_waiters,
                         g_state->config.session_refusal_waiters_total};
  if (g_state->refusals.turn_away_early(broker::caller_host(), broker::caller_address(), room))
    throw CORBA::TRANSIENT(omni::TRANSIENT_POANoResource, CORBA::COMPLETED_NO);
}

}  // namespace

void install_early_refusal(ServerState& st) {
  g_state = &st;
  broker::set_request_check(check);
}
