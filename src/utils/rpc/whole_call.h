// whole_call.h -- every call of an RPC client bounded as a whole. The RPC
// layer's stream client gives each read of its reply the whole time-out
// again, so a peer that sends one byte at a time holds a call, and whoever
// waits behind it, for as long as it likes.
#pragma once

#include <rpc/rpc.h>

namespace rpc {

// From now on every call on client (a TCP client of the RPC layer) ends
// within the client's call time-out (CLGET_TIMEOUT at the call's start),
// its request's send and its reply's every byte together: once that has
// passed, the connection is shut, the call fails with RPC_TIMEDOUT, and
// clnt_geterr and clnt_sperror say so. SIGPIPE is held back during each
// call. False when the client is of a kind this cannot wrap; it is then
// left as it was.
bool bound_whole_calls(CLIENT* client);

// Whether a call's deadline has shut client's connection, so that every
// later call on it would fail at once: its owner makes a new one.
bool cut_by_deadline(CLIENT* client);

}  // namespace rpc
