// svc_glue.cpp -- the program's dispatch and its server procedures, each
// forwarding to the Dispatcher. Our own dispatch in place of rpcgen's, which
// leaks the arguments of a call whose decoding failed part-way.
#include "svc_glue.h"

#include "arguments.h"
#include "reply_trickle.h"

#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// The RPC layer's procedures carry no context; svc_run calls them in the
// main thread only, so the dispatcher of the call being served is set here.
standin::Dispatcher* dispatcher = nullptr;
// Serves calls when no address map is set, when the local address cannot be read, or when it is
// not in the map.
standin::Dispatcher* fallback = nullptr;
// Keys are s_addr values, in network byte order.
std::map<uint32_t, standin::Dispatcher*> by_address;

// The host a call is for: the local address of its connection.
standin::Dispatcher* dispatcher_for(SVCXPRT* transport) {
  // Without a map there is a single host, so no getsockname call is made.
  if (by_address.empty()) return fallback;
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::getsockname(transport->xp_fd, reinterpret_cast<sockaddr*>(&local), &len) != 0)
    return fallback;
  auto it = by_address.find(local.sin_addr.s_addr);
  return it == by_address.end() ? fallback : it->second;
}

// The dispatch's table: each procedure's result routine and the call of
// its server procedure (declared in cm_prot.h, defined at the end of this
// file).

union Results {
  // One union for every result type, so serve_call can zero the whole of it before the call and
  // free the member the procedure filled after the reply.
  CMOpenReturn open;
  CMCreateReturn create;
  CMSessionStatusReturn session_status;
  CMSessionListReturn session_list;
  CMStatus status;
  CMSessionACLReturn session_acl;
  CMTitleACLReturn title_acl;
  CMContentListReturn title_list;
  CMTitleStatReturn title_status;
  CMStatReturn server_status;
};

// Calls one server procedure through its own type, with the members of the
// unions that are its argument and result: calling it through a pointer of
// another type would be undefined.
using Serve = bool_t (*)(standin::Arguments& argument, Results& result, struct svc_req* request);

// result both encodes the reply and frees it afterwards.
struct Procedure {
  xdrproc_t result;
  Serve serve;
};

// The template argument is deduced from the routine itself, so each entry pairs a real xdr routine
// with its own result type before the cast to the generic xdrproc_t.
template <typename R>
xdrproc_t xdr_of(bool_t (*f)(XDR*, R*)) {
  return reinterpret_cast<xdrproc_t>(f);
}

// The result routine and the procedure of a call; serve is null for an
// unknown procedure.
Procedure procedure_of(int proc) {
  using standin::Arguments;
  using Request = struct svc_req*;
  // The lambdas capture nothing, so each converts to a plain Serve pointer; each one reads the
  // Arguments member and writes the Results member that its procedure's signature names.
  switch (proc) {
    case CM_SESSION_OPEN:
      return {xdr_of(xdr_CMOpenReturn), [](Arguments& a, Results& r, Request q) {
                return cm_session_open_1_svc(&a.open, &r.open, q);
              }};
    case CM_SESSION_CREATE:
      return {xdr_of(xdr_CMCreateReturn), [](Arguments& a, Results& r, Request q) {
                return cm_session_create_1_svc(&a.create, &r.create, q);
              }};
    case CM_SESSION_STATUS:
      return {xdr_of(xdr_CMSessionStatusReturn), [](Arguments& a, Results& r, Request q) {
                return cm_session_status_1_svc(a.handle, &r.session_status, q);
              }};
    case CM_SESSION_LIST:
      return {xdr_of(xdr_CMSessionListReturn), [](Arguments& a, Results& r, Request q) {
                // The procedures that take no argument get the Arguments object itself as their
                // unused void* argument.
                return cm_session_list_1_svc(&a, &r.session_list, q);
              }};
    case CM_SESSION_ABORT:
      return {xdr_of(xdr_CMStatus), [](Arguments& a, Results& r, Request q) {
                return cm_session_abort_1_svc(a.handle, &r.status, q);
              }};
    case CM_SESSION_CLOSE:
      return {xdr_of(xdr_CMStatus), [](Arguments& a, Results& r, Request q) {
                return cm_session_close_1_svc(a.handle, &r.status, q);
              }};
    case CM_SESSION_ACL_SET:
      return {xdr_of(xdr_CMStatus), [](Arguments& a, Results& r, Request q) {
                return cm_session_acl_set_1_svc(&a.session_acl, &r.status, q);
              }};
    case CM_SESSION_ACL_GET:
      return {xdr_of(xdr_CMSessionACLReturn), [](Arguments& a, Results& r, Request q) {
                return cm_session_acl_get_1_svc(a.handle, &r.session_acl, q);
              }};
    case CM_TITLE_ACL_SET:
      return {xdr_of(xdr_CMStatus), [](Arguments& a, Results& r, Request q) {
                return cm_title_acl_set_1_svc(&a.title_acl, &r.status, q);
              }};
    case CM_TITLE_ACL_GET:
      return {xdr_of(xdr_CMTitleACLReturn), [](Arguments& a, Results& r, Request q) {
                return cm_title_acl_get_1_svc(&a.name, &r.title_acl, q);
              }};
    case CM_TITLE_LIST:
      return {xdr_of(xdr_CMContentListReturn), [](Arguments& a, Results& r, Request q) {
                return cm_title_list_1_svc(&a, &r.title_list, q);
              }};
    case CM_TITLE_RENAME:
      return {xdr_of(xdr_CMStatus), [](Arguments& a, Results& r, Request q) {
                return cm_title_rename_1_svc(&a.rename, &r.status, q);
              }};
    case CM_TITLE_DELETE:
      return {xdr_of(xdr_CMStatus), [](Arguments& a, Results& r, Request q) {
                return cm_title_delete_1_svc(&a.name, &r.status, q);
              }};
    case CM_TITLE_STATUS:
      return {xdr_of(xdr_CMTitleStatReturn), [](Arguments& a, Results& r, Request q) {
                return cm_title_status_1_svc(&a.name, &r.title_status, q);
              }};
    case CM_STATUS:
      return {xdr_of(xdr_CMStatReturn), [](Arguments& a, Results& r, Request q) {
                return cm_status_1_svc(&a, &r.server_status, q);
              }};
    // A number outside the table yields a null serve, which serve_call answers with a no-procedure
    // error.
    default: return {nullptr, nullptr};
  }
}

// Hands the transport's decoding stream to decode_arguments, which frees a
// half-decoded argument.
struct Decoding {
  // svc_getargs hands its routine a single pointer, so the decoder and its target travel together
  // in this pair.
  xdrproc_t decoder;
  standin::Arguments* argument;
};

// Gives decode_arguments the xdr routine signature svc_getargs expects; it is cast to xdrproc_t
// where it is passed.
bool_t decode_through(XDR* in, Decoding* d) {
  return standin::decode_arguments(in, d->decoder, *d->argument) ? TRUE : FALSE;
}

void serve_call(struct svc_req* request, SVCXPRT* transport) {
  const int proc = static_cast<int>(request->rq_proc);
  // The null procedure is answered with an empty reply before any lookup, so it succeeds for every
  // host.
  if (proc == NULLPROC) {
    svc_sendreply(transport, standin::xdr_void_routine(), nullptr);
    return;
  }
  const xdrproc_t decoder = standin::argument_decoder(proc);
  const Procedure procedure = procedure_of(proc);
  // Both tables must know the procedure; a number known to only one is refused like an unknown
  // one.
  if (!decoder || !procedure.serve) {
    svcerr_noproc(transport);
    return;
  }
  standin::Arguments argument;
  Decoding decoding{decoder, &argument};
  // On failure decode_arguments has already freed what it decoded, so the early return frees
  // nothing here.
  if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(decode_through),
                   reinterpret_cast<caddr_t>(&decoding))) {
    svcerr_decode(transport);
    return;
  }
  Results result;
  // Zeroing lets xdr_free walk members that a procedure never set; the procedures that return only
  // a CMStatus do not reset their result themselves and rely on this.
  std::memset(&result, 0, sizeof result);
  // Each procedure in this file returns TRUE, so a reply is always attempted; a failed send is
  // answered with a system error.
  if (procedure.serve(argument, result, request) &&
      !svc_sendreply(transport, procedure.result, reinterpret_cast<caddr_t>(&result)))
    svcerr_systemerr(transport);
  // The argument and the result are freed whether or not the reply was sent.
  xdr_free(decoder, reinterpret_cast<char*>(&argument));
  xdr_free(procedure.result, reinterpret_cast<char*>(&result));
}

}  // namespace

namespace standin {

// Also sets the current dispatcher, so the procedures have one before any call passes through
// dispatch_checked.
void serve_with(Dispatcher* d) { dispatcher = fallback = d; }

void serve_by_address(std::map<uint32_t, Dispatcher*> dispatchers) {
  by_address = std::move(dispatchers);
}

// Picks the host's dispatcher by the connection's local address and stores it in the file's
// current dispatcher, which the procedures below read.
void dispatch_checked(struct svc_req* request, SVCXPRT* transport) {
  dispatcher = dispatcher_for(transport);
  // Credentials are checked before decoding, so a refused call's arguments are never read.
  if (!dispatcher->admit(static_cast<int>(request->rq_proc),
                         static_cast<int>(request->rq_cred.oa_flavor))) {
    svcerr_weakauth(transport);
    return;
  }
  const int proc = static_cast<int>(request->rq_proc);
  // A pause of 0 or less serves the call with a plain reply; otherwise serve_call runs inside
  // trickle_reply's callback, and the byte counts it returns, sent and total, go to trickled.
  const long long pause = dispatcher->trickle_for(proc);
  if (pause <= 0) return serve_call(request, transport);
  const Trickled t = trickle_reply(transport, pause, [&] { serve_call(request, transport); });
  dispatcher->trickled(proc, t.sent, t.total);
}

}  // namespace standin

// Results are reset before the dispatcher fills them; the memset in serve_call has already zeroed
// them, and this reset repeats that for a direct caller.
bool_t cm_session_open_1_svc(CMOpenIn* arg, CMOpenReturn* result, struct svc_req*) {
  *result = {};
  dispatcher->open(*arg, *result);
  return TRUE;
}

bool_t cm_session_create_1_svc(CMCreateIn* arg, CMCreateReturn* result, struct svc_req*) {
  *result = {};
  dispatcher->create(*arg, *result);
  return TRUE;
}

bool_t cm_session_status_1_svc(char* arg, CMSessionStatusReturn* result, struct svc_req*) {
  *result = {};
  dispatcher->session_status(arg, *result);
  return TRUE;
}

bool_t cm_session_list_1_svc(void*, CMSessionListReturn* result, struct svc_req*) {
  *result = {};
  dispatcher->session_list(*result);
  return TRUE;
}

bool_t cm_session_abort_1_svc(char* arg, CMStatus* result, struct svc_req*) {
  // No reset here; the CMStatus was zeroed by serve_call's memset.
  dispatcher->session_abort(arg, *result);
  return TRUE;
}

bool_t cm_session_close_1_svc(char* arg, CMStatus* result, struct svc_req*) {
  dispatcher->session_close(arg, *result);
  return TRUE;
}

bool_t cm_session_acl_set_1_svc(CMSessionACLSet* arg, CMStatus* result, struct svc_req*) {
  dispatcher->session_acl_set(*arg, *result);
  return TRUE;
}

bool_t cm_session_acl_get_1_svc(char* arg, CMSessionACLReturn* result, struct svc_req*) {
  *result = {};
  dispatcher->session_acl_get(arg, *result);
  return TRUE;
}

bool_t cm_title_acl_set_1_svc(CMTitleACLSet* arg, CMStatus* result, struct svc_req*) {
  dispatcher->title_acl_set(*arg, *result);
  return TRUE;
}

bool_t cm_title_acl_get_1_svc(CMContent* arg, CMTitleACLReturn* result, struct svc_req*) {
  *result = {};
  dispatcher->title_acl_get(*arg, *result);
  return TRUE;
}

bool_t cm_title_list_1_svc(void*, CMContentListReturn* result, struct svc_req*) {
  *result = {};
  dispatcher->title_list(*result);
  return TRUE;
}

bool_t cm_title_rename_1_svc(CMRenameIn* arg, CMStatus* result, struct svc_req*) {
  dispatcher->title_rename(*arg, *result);
  return TRUE;
}

bool_t cm_title_delete_1_svc(CMContent* arg, CMStatus* result, struct svc_req*) {
  dispatcher->title_delete(*arg, *result);
  return TRUE;
}

bool_t cm_title_status_1_svc(CMContent* arg, CMTitleStatReturn* result, struct svc_req*) {
  *result = {};
  dispatcher->title_status(*arg, *result);
  return TRUE;
}

bool_t cm_status_1_svc(void*, CMStatReturn* result, struct svc_req*) {
  *result = {};
  dispatcher->status(*result);
  return TRUE;
}


