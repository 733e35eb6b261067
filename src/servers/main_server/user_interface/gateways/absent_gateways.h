// absent_gateways.h -- asking again, within the run, the gateways koru_server
// has not fully bound: a loaded server's gateway that did not answer at the
// start (known by its name alone until it is found there), and a video
// gateway whose content-manager address is not known yet (it did not give
// it when it was registered or loaded); first, the client objects not given
// back while their servers were registered or loaded are owed there. Run
// by the scheduler's thread as it starts and before each of its passes.
#pragma once

#include "server_state.h"

// Called without the server lock: takes it to gather those servers, asks
// their gateways without it (each question bounded by the call time-out),
// and takes it again to make each loaded server whose gateway was found
// usable again: idle, its copies valid, the deletions owed there tried
// now. Writes a line for each server made usable, nothing while a gateway
// stays away.
void ask_absent_gateways(ServerState& st);
