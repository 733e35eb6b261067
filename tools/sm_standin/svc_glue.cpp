// svc_glue.cpp -- the server procedures that rpcgen's dispatch calls, each
// forwarding to the Dispatcher.
#include "svc_glue.h"

#include "garble.h"
#include "reply_trickle.h"

namespace {

// The RPC layer's procedures carry no context; svc_run calls them in the
// main thread only.
smstandin::Dispatcher* dispatcher = nullptr;
// Set by serve_with; answered and serve read all three on every call.
const std::map<int, std::string>* garble = nullptr;
smstandin::CallLog* call_log = nullptr;

// Encodes the string's bytes as fixed-length opaque with no length word; XDR pads them to a
// multiple of four with zeros.
bool_t xdr_raw(XDR* x, std::string* bytes) {
  return xdr_opaque(x, bytes->data(), static_cast<u_int>(bytes->size()));
}

// Encodes nothing: the result of the null procedure.
bool_t xdr_nothing(XDR*, void*) { return TRUE; }

// True when the call was answered here.
bool answered(struct svc_req* request, SVCXPRT* transport, int version) {
  // Credentials are checked first, so a refused caller gets the authentication error even for a
  // garbled procedure.
  const int proc = static_cast<int>(request->rq_proc);
  if (!dispatcher->admit(proc, version, static_cast<int>(request->rq_cred.oa_flavor))) {
    // Returning true keeps rpcgen's dispatch from running the procedure.
    svcerr_weakauth(transport);
    return true;
  }
  auto it = garble->find(proc);
  if (it == garble->end()) return false;
  // The broken bytes are sent in place of the procedure's result, right after the accepted-reply
  // header.
  std::string bytes = smstandin::garbled_reply(it->second);
  svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_raw), reinterpret_cast<char*>(&bytes));
  // proc_name returns null for a number outside 1 to 18; the log line then reads "procedure".
  const char* name = smstandin::proc_name(proc, version);
  smstandin::Line line(name ? name : "procedure");
  // For example: msm_player_play -> garbled=KIND version=2, where raw writes the kind unquoted.
  line.arrow().raw("garbled", it->second).num("version", version);
  call_log->write(line.text());
  return true;
}

}  // namespace

namespace smstandin {

// Only the pointers are kept; nothing is copied.
void serve_with(Dispatcher* d, const std::map<int, std::string>* g, CallLog* log) {
  dispatcher = d;
  garble = g;
  call_log = log;
}

namespace {

// The call answered at once, or trickled where a --trickle rule says so.
void serve(struct svc_req* request, SVCXPRT* transport, int version,
           void (*program)(struct svc_req*, SVCXPRT*)) {
  // Either answered here (refused or garbled) or passed to rpcgen's dispatch for the version.
  auto at_once = [&] {
    if (!answered(request, transport, version)) program(request, transport);
  };
  const int proc = static_cast<int>(request->rq_proc);
  const long long pause = dispatcher->trickle_for(proc);
  // A pause of zero or less serves the call straight on the connection.
  if (pause <= 0) return at_once();
  // trickle_reply runs at_once against a socket pair to catch the whole reply, then sends it one
  // byte at a time; sent falls short of total when the caller leaves or a send fails, and the
  // dispatcher is told both.
  const standin::Trickled t = standin::trickle_reply(transport, pause, at_once);
  dispatcher->trickled(proc, version, t.sent, t.total);
}

}  // namespace

// The version is passed on so that admit, the procedure name and the log line match the program
// that was called.
void dispatch_2(struct svc_req* request, SVCXPRT* transport) {
  serve(request, transport, 2, msm_program_2);
}

void dispatch_1(struct svc_req* request, SVCXPRT* transport) {
  serve(request, transport, 1, msm_program_1);
}

// Only the null procedure gets an (empty) reply; every other number is answered with
// no-such-procedure.
void dispatch_none(struct svc_req* request, SVCXPRT* transport) {
  if (request->rq_proc == NULLPROC) {
    svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_nothing), nullptr);
    return;
  }
  svcerr_noproc(transport);
}

}  // namespace smstandin

// Each procedure of either version: the result cleared, then the dispatcher.
#define SERVE(proc, Arg, Result, call)                                   \
  bool_t proc(Arg arg, Result* result, struct svc_req*) {                \
    *result = {};                                                        \
    call;                                                                \
    return TRUE;                                                         \
  }
// One body for both versions' server functions, for procedures whose argument and result types are
// shared; SERVE clears the result first so nothing left unset by the dispatcher reaches the
// encoder or xdr_free, and it always returns TRUE so the reply is sent.
#define BOTH(name, Arg, Result, call) \
  SERVE(name##_2_svc, Arg, Result, call) SERVE(name##_1_svc, Arg, Result, call)

// Procedures whose versions differ in argument or result type, such as create_1, the playlist and
// the title calls, get one SERVE per version instead.
BOTH(msm_server_authtype, void*, MsmAuthTypeReturn, dispatcher->authtype(*result))
SERVE(msm_player_lookup_2_svc, msm_player_lookup_2_argument*, MsmPlayerReturn,
      dispatcher->lookup(*arg, *result))
SERVE(msm_player_create_1_svc, msm_player_create_1_argument*, MsmPlayerReturn,
      dispatcher->create_1(*arg, *result))
BOTH(msm_player_delete, char*, MsmReturn, dispatcher->remove(arg, *result))
BOTH(msm_player_list, void*, MsmPlayerListReturn, dispatcher->list(*result))
BOTH(msm_player_setaccess, msm_player_setaccess_2_argument*, MsmReturn,
     dispatcher->set_access(*arg, *result))
BOTH(msm_player_getaccess, char*, MsmAccessListReturn, dispatcher->get_access(arg, *result))
BOTH(msm_player_setpersistence, msm_player_setpersistence_2_argument*, MsmReturn,
     dispatcher->set_persistence(*arg, *result))
BOTH(msm_player_getpersistence, char*, MsmPersistenceReturn,
     dispatcher->get_persistence(arg, *result))
SERVE(msm_player_setplaylist_2_svc, msm_player_setplaylist_2_argument*, MsmReturn,
      dispatcher->set_playlist(*arg, *result))
SERVE(msm_player_setplaylist_1_svc, msm_player_setplaylist_1_argument*, MsmReturn,
      dispatcher->set_playlist_1(*arg, *result))
SERVE(msm_player_getplaylist_2_svc, msm_player_getplaylist_2_argument*, MsmPlaylistReturn,
      dispatcher->get_playlist(*arg, *result))
SERVE(msm_player_getplaylist_1_svc, msm_player_getplaylist_1_argument*, MsmPlaylistReturn_1,
      dispatcher->get_playlist_1(*arg, *result))
BOTH(msm_player_setconnect, msm_player_setconnect_2_argument*, MsmReturn,
     dispatcher->set_connect(*arg, *result))
BOTH(msm_player_getconnect, char*, MsmConnectReturn, dispatcher->get_connect(arg, *result))
BOTH(msm_player_play, msm_player_play_2_argument*, MsmReturn, dispatcher->play(*arg, *result))
BOTH(msm_player_pause, msm_player_pause_2_argument*, MsmPauseReturn,
     dispatcher->pause(*arg, *result))
BOTH(msm_player_resume, msm_player_resume_2_argument*, MsmReturn,
     dispatcher->resume(*arg, *result))
BOTH(msm_player_getplaystatus, char*, MsmPlayStatusReturn, dispatcher->play_status(arg, *result))
SERVE(msm_title_getstatus_2_svc, MsmTitleName*, MsmTitleReturn,
      dispatcher->title_status(*arg, *result))
SERVE(msm_title_getstatus_1_svc, MsmTitleName*, MsmTitleReturn_1,
      dispatcher->title_status_1(*arg, *result))
SERVE(msm_title_list_2_svc, msm_title_list_2_argument*, MsmTitleListReturn,
      dispatcher->title_list(*arg, *result))

int msm_program_2_freeresult(SVCXPRT*, xdrproc_t xdr_result, caddr_t result) {
  // After the reply is sent, xdr_free walks the result with its XDR routine and releases what it
  // points to; returning 1 reports success.
  xdr_free(xdr_result, result);
  return 1;
}

int msm_program_1_freeresult(SVCXPRT*, xdrproc_t xdr_result, caddr_t result) {
  xdr_free(xdr_result, result);
  return 1;
}
