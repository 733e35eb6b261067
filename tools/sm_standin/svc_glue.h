// svc_glue.h -- hands the RPC layer's procedure calls of both versions to
// one Dispatcher.
#pragma once

#include "dispatch.h"

#include <map>
#include <string>

namespace smstandin {

// What serves every call from now on; both must outlive svc_run.
void serve_with(Dispatcher* dispatcher, const std::map<int, std::string>* garble, CallLog* log);

// What to register for versions 2 and 1: calls refused for their
// credentials get an authentication error (too weak), garbled procedures
// their broken bytes, the rest go on to rpcgen's dispatch.
void dispatch_2(struct svc_req* request, SVCXPRT* transport);
void dispatch_1(struct svc_req* request, SVCXPRT* transport);
// For a version the stand-in only registers: no procedure exists in it.
void dispatch_none(struct svc_req* request, SVCXPRT* transport);

}  // namespace smstandin

// The protocol's dispatch routines, made by rpcgen.
extern "C" void msm_program_2(struct svc_req* request, SVCXPRT* transport);
extern "C" void msm_program_1(struct svc_req* request, SVCXPRT* transport);
