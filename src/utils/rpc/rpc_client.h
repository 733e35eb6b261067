// rpc_client.h -- what the ONC RPC client libraries share: making a TCP
// client with its call time-out, the RPC failure as a status (1000 + the
// clnt_stat) and the RPC layer's texts for it.
#pragma once

#include <rpc/rpc.h>

#include <string>

namespace rpc {

// clnt_create over TCP, its call time-out then set to timeout, so that
// reading it back is true from the start. Every call on it ends within its
// call time-out as a whole (whole_call.h). Null on failure (rpc_createerr
// holds why).
CLIENT* create_client(const char* host, rpcprog_t program, rpcvers_t version,
                      const struct timeval& timeout);

// Sets the credentials, destroying the client's present ones first.
void set_auth(CLIENT* client, AUTH* auth);
// Destroys the credentials (if any) and the client; null is accepted.
void destroy_client(CLIENT* client);

// 1000 + the clnt_stat of the client's last call, or of this thread's last
// failed client creation when client is null.
int failure_code(CLIENT* client);
// The last call's error in full (re_status, re_vers, ...).
struct rpc_err last_error(CLIENT* client);

// The text for a status of 1000 or more. With a client: "host: ..." when the
// client's last error has that status, else the bare text of the status;
// without one, this thread's last creation failure as "create_prefix: ...".
// The text lives in a buffer of this thread until its next call.
char* error_text(CLIENT* client, const std::string& host, int code, const char* create_prefix);

// Time-outs as {sec, nsec}: nanoseconds become microseconds (nsec / 1000,
// the remainder dropped) and whole seconds of them carry into tv_sec, so
// that split_timeval gives back the same time. False for a time below zero
// or one whose seconds do not fit an int.
bool timeval_of(int sec, int nsec, struct timeval& out);
// The reverse: nsec in 0-999999000, a multiple of 1000.
void split_timeval(const struct timeval& tv, int& sec, int& nsec);

}  // namespace rpc
