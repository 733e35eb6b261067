// early_refusal.h -- the turn-away of a flooding host's calls before they
// are dispatched: a connection of that host already turned away while its
// room of refusals was full gets TRANSIENT at once, without the server lock
// or a trace line, for as long as the room stays full. What the session
// check does for every other call is in servant_frame.h.
#pragma once

#include "server_state.h"

// From then on every request that checks a session goes through the check
// (a log-in and the plays never do).
// The state lives until the process ends.
void install_early_refusal(ServerState& st);
