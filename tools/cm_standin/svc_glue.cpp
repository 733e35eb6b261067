// svc_glue.cpp -- the server procedures that rpcgen's dispatch calls, each
// forwarding to the Dispatcher.
#include "svc_glue.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// The RPC layer's procedures carry no context; svc_run calls them in the
// main thread only, so the dispatcher of the call being served is set here.
standin::Dispatcher* dispatcher = nullptr;
standin::Dispatcher* fallback = nullptr;
std::map<uint32_t, standin::Dispatcher*> by_address;

// The host a call is for: the local address of its connection.
standin::Dispatcher* dispatcher_for(SVCXPRT* transport) {
  if (by_address.empty()) return fallback;
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::getsockname(transport->xp_fd, reinterpret_cast<sockaddr*>(&local), &len) != 0)
    return fallback;
  auto it = by_address.find(local.sin_addr.s_addr);
  return it == by_address.end() ? fallback : it->second;
}

}  // namespace

namespace standin {

void serve_with(Dispatcher* d) { dispatcher = fallback = d; }

void serve_by_address(std::map<uint32_t, Dispatcher*> dispatchers) {
  by_address = std::move(dispatchers);
}

void dispatch_checked(struct svc_req* request, SVCXPRT* transport) {
  dispatcher = dispatcher_for(transport);
  if (!dispatcher->admit(static_cast<int>(request->rq_proc),
                         static_cast<int>(request->rq_cred.oa_flavor))) {
    svcerr_weakauth(transport);
    return;
  }
  cm_program_1(request, transport);
}

}  // namespace standin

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

int cm_program_1_freeresult(SVCXPRT*, xdrproc_t xdr_result, caddr_t result) {
  xdr_free(xdr_result, result);
  return 1;
}
