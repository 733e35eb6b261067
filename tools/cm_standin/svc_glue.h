// svc_glue.h -- hands the RPC layer's procedure calls to one Dispatcher.
#pragma once

#include "dispatch.h"

namespace standin {

// The dispatcher that serves every call from now on; it must outlive svc_run.
void serve_with(Dispatcher* dispatcher);

}  // namespace standin

// The protocol's dispatch routine, made by rpcgen.
extern "C" void cm_program_1(struct svc_req* request, SVCXPRT* transport);
