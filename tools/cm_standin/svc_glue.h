// svc_glue.h -- hands the RPC layer's procedure calls to one Dispatcher.
#pragma once

#include "dispatch.h"

namespace standin {

#include <cstdint>
#include <map>

// The dispatcher that serves every call from now on; it must outlive svc_run.
void serve_with(Dispatcher* dispatcher);
// One dispatcher per local address (network order) a call comes in on; calls
// on another address go to serve_with's.
void serve_by_address(std::map<uint32_t, Dispatcher*> dispatchers);

// What to register for the program: calls the dispatcher refuses for their
// credentials get an authentication error (too weak); for the rest the
// arguments are decoded (a failed decode frees what it decoded and answers
// a decode error), the procedure runs, and its reply is sent and freed.
void dispatch_checked(struct svc_req* request, SVCXPRT* transport);

}  // namespace standin
