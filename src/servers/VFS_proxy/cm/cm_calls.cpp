// cm_calls.cpp -- the library's calls: one protocol procedure each, the
// reply's status handed back and its arm copied or handed over.
#include "cm_enum.h"
#include "cm_handle.h"

#include <cstdlib>
#include <cstring>

namespace {

// A handle that can call, its connection made anew if a deadline shut it.
bool usable(CmHandle* cm) {
  // A null handle, or one with no connection, is refused, and each caller turns false into
  // CMSTATUS_BAD_ARGS. After the renewal attempt the handle counts as usable even if reconnecting
  // failed; the call then fails on the shut connection with an RPC code.
  if (!cm || !cm->client) return false;
  cm_renew_if_cut(cm);
  return true;
}

template <typename Reply>
void release_reply(xdrproc_t xdr_reply, Reply& reply) {
  // xdr_free walks the reply with its XDR routine and frees only what decoding allocated. The
  // reply struct itself stays on the caller's stack.
  xdr_free(xdr_reply, reinterpret_cast<char*>(&reply));
}

// The content manager's status; one outside the table becomes FAILED, so
// that a peer's 1005 never reads as our own time-out.
int peer_status(const CMStatus& status) {
  // The status is read through memcpy, so a value with no enumerator is never loaded as the enum
  // type. For example, a peer's 1005 is not below numCmError (25) and becomes CMSTATUS_FAILED (1).
  const int s = cm_enum_value(status);
  return s >= 0 && s < numCmError ? s : CMSTATUS_FAILED;
}

// A status-only call: the reply's status, or the RPC failure.
int status_of(CmHandle* cm, enum clnt_stat rpc, const CMStatus& status) {
  // A failed RPC yields 1000 + clnt_stat from cmGetRpcCode, which keeps library failures above
  // every peer status.
  return rpc == RPC_SUCCESS ? peer_status(status) : cmGetRpcCode(cm);
}

// A fixed-result call: the arm is copied into the caller's record on 0; on an
// RPC failure or a refusal the record is left alone.
template <typename Reply, typename Arm>
int copy_out(CmHandle* cm, enum clnt_stat rpc, Reply& reply, xdrproc_t xdr_reply,
             const Arm& arm, Arm* result) {
  // A reply that failed to decode may still hold what was allocated so far.
  if (rpc != RPC_SUCCESS) {
    // Released even on failure, since a reply that failed part-way through decoding can already
    // own allocations.
    release_reply(xdr_reply, reply);
    return cmGetRpcCode(cm);
  }
  const int status = peer_status(reply.status);
  // The arm is copied into the caller's record before the reply is released. On a refusal *result
  // is not touched.
  if (status == CMSTATUS_SUCCESS) *result = arm;
  release_reply(xdr_reply, reply);
  return status;
}

// A heap-result call: on 0 the decoded arm moves into a new record, whose
// strings and arrays are then the caller's; on a refusal *result is null.
template <typename Reply, typename Arm>
int move_out(CmHandle* cm, enum clnt_stat rpc, Reply& reply, xdrproc_t xdr_reply,
              const Arm& arm, Arm** result) {
  // On an RPC failure *result is left as it was; a refusal below sets it to null.
  if (rpc != RPC_SUCCESS) {
    release_reply(xdr_reply, reply);
    return cmGetRpcCode(cm);
  }
  const int status = peer_status(reply.status);
  if (status != CMSTATUS_SUCCESS) {
    release_reply(xdr_reply, reply);
    *result = nullptr;
    return status;
  }
  // Allocated with malloc so that free_record's std::free matches it.
  Arm* out = static_cast<Arm*>(std::malloc(sizeof(Arm)));
  if (!out) {
    release_reply(xdr_reply, reply);
    *result = nullptr;
    return CMSTATUS_NO_MEMORY;
  }
  *out = arm;
  *result = out;
  // The record took over the reply's pointers, so the reply is not released here; releasing it
  // would free what out now points to. The caller gives it back through the matching ...Free.
  return CMSTATUS_SUCCESS;
}

template <typename Record>
int free_record(xdrproc_t xdr_record, Record* record) {
  // Null is accepted and still gives CMSTATUS_SUCCESS, so ...Free may be called on a result that a
  // refusal left null.
  if (!record) return CMSTATUS_SUCCESS;
  // First frees what the record points to, then the record itself.
  xdr_free(xdr_record, reinterpret_cast<char*>(record));
  std::free(record);
  return CMSTATUS_SUCCESS;
}

// The stubs want a handle they may point into; all 30 bytes are copied.
struct HandleCopy {
  CMSessionHandle bytes;
  // Exactly CM_SESSION_HANDLELEN bytes are copied. A handle is not a C string, so zero bytes
  // inside it are kept.
  explicit HandleCopy(const char* handle) { std::memcpy(bytes, handle, CM_SESSION_HANDLELEN); }
};

}  // namespace

int cmOpen(CmHandle* cm, CMOpenIn* openIn, CMOpenOut* openOut) {
  // Any null argument or unusable handle gives CMSTATUS_BAD_ARGS without making a call.
  if (!openOut || !openIn || !usable(cm)) return CMSTATUS_BAD_ARGS;
  // The stub is given a local copy of the request rather than the caller's record.
  CMOpenIn request = *openIn;
  CMOpenReturn reply{};
  enum clnt_stat rpc = cm_session_open_1(&request, &reply, cm->client);
  return copy_out(cm, rpc, reply, reinterpret_cast<xdrproc_t>(xdr_CMOpenReturn),
                  reply.CMOpenReturn_u.openOut, openOut);
}

int cmCreate(CmHandle* cm, CMCreateIn* createIn, CMCreateOut* createOut) {
  if (!createOut || !createIn || !usable(cm)) return CMSTATUS_BAD_ARGS;
  CMCreateIn request = *createIn;
  CMCreateReturn reply{};
  enum clnt_stat rpc = cm_session_create_1(&request, &reply, cm->client);
  return copy_out(cm, rpc, reply, reinterpret_cast<xdrproc_t>(xdr_CMCreateReturn),
                  reply.CMCreateReturn_u.createOut, createOut);
}

int cmSessionAbort(CmHandle* cm, CMSessionHandle handle) {
  if (!handle || !usable(cm)) return CMSTATUS_BAD_ARGS;
  HandleCopy arg(handle);
  // Starts as FAILED and is read only when the RPC succeeded.
  CMStatus status = CMSTATUS_FAILED;
  const enum clnt_stat rpc = cm_session_abort_1(arg.bytes, &status, cm->client);
  return status_of(cm, rpc, status);
}

int cmClose(CmHandle* cm, CMSessionHandle handle) {
  if (!handle || !usable(cm)) return CMSTATUS_BAD_ARGS;
  HandleCopy arg(handle);
  CMStatus status = CMSTATUS_FAILED;
  const enum clnt_stat rpc = cm_session_close_1(arg.bytes, &status, cm->client);
  return status_of(cm, rpc, status);
}

int cmSetSessionAcl(CmHandle* cm, CMSessionACLSet* sessionAclSet) {
  if (!sessionAclSet || !usable(cm)) return CMSTATUS_BAD_ARGS;
  CMSessionACLSet request = *sessionAclSet;
  CMStatus status = CMSTATUS_FAILED;
  const enum clnt_stat rpc = cm_session_acl_set_1(&request, &status, cm->client);
  return status_of(cm, rpc, status);
}

int cmSetAcl(CmHandle* cm, CMTitleACLSet* titleAclSet) {
  if (!titleAclSet || !usable(cm)) return CMSTATUS_BAD_ARGS;
  CMTitleACLSet request = *titleAclSet;
  CMStatus status = CMSTATUS_FAILED;
  const enum clnt_stat rpc = cm_title_acl_set_1(&request, &status, cm->client);
  return status_of(cm, rpc, status);
}

int cmRename(CmHandle* cm, CMRenameIn* renameIn) {
  if (!renameIn || !usable(cm)) return CMSTATUS_BAD_ARGS;
  CMRenameIn request = *renameIn;
  CMStatus status = CMSTATUS_FAILED;
  const enum clnt_stat rpc = cm_title_rename_1(&request, &status, cm->client);
  return status_of(cm, rpc, status);
}

int cmDelete(CmHandle* cm, CMContent titleName) {
  if (!titleName || !usable(cm)) return CMSTATUS_BAD_ARGS;
  CMContent name = titleName;
  CMStatus status = CMSTATUS_FAILED;
  const enum clnt_stat rpc = cm_title_delete_1(&name, &status, cm->client);
  return status_of(cm, rpc, status);
}

int cmSessionStat(CmHandle* cm, CMSessionHandle handle, CMSessionStatus** sessionStatus) {
  // The result pointer is checked first. A null result pointer or a null handle both give
  // CMSTATUS_BAD_ARGS with no call, and *sessionStatus is left untouched.
  if (!sessionStatus) return CMSTATUS_BAD_ARGS;
  if (!handle || !usable(cm)) return CMSTATUS_BAD_ARGS;
  HandleCopy arg(handle);
  CMSessionStatusReturn reply{};
  enum clnt_stat rpc = cm_session_status_1(arg.bytes, &reply, cm->client);
  return move_out(cm, rpc, reply, reinterpret_cast<xdrproc_t>(xdr_CMSessionStatusReturn),
                  reply.CMSessionStatusReturn_u.sessionStatus, sessionStatus);
}

int cmSessionStatFree(CMSessionStatus* sessionStatus) {
  return free_record(reinterpret_cast<xdrproc_t>(xdr_CMSessionStatus), sessionStatus);
}

int cmSessionList(CmHandle* cm, CMSessionList** sessionList) {
  if (!sessionList) return CMSTATUS_BAD_ARGS;
  if (!usable(cm)) return CMSTATUS_BAD_ARGS;
  CMSessionListReturn reply{};
  // The list procedure takes no argument, so null is passed.
  enum clnt_stat rpc = cm_session_list_1(nullptr, &reply, cm->client);
  return move_out(cm, rpc, reply, reinterpret_cast<xdrproc_t>(xdr_CMSessionListReturn),
                  reply.CMSessionListReturn_u.sessionList, sessionList);
}

int cmSessionListFree(CMSessionList* sessionList) {
  return free_record(reinterpret_cast<xdrproc_t>(xdr_CMSessionList), sessionList);
}

int cmGetSessionAcl(CmHandle* cm, CMSessionHandle handle, CMACL** acl) {
  if (!acl) return CMSTATUS_BAD_ARGS;
  if (!handle || !usable(cm)) return CMSTATUS_BAD_ARGS;
  HandleCopy arg(handle);
  CMSessionACLReturn reply{};
  enum clnt_stat rpc = cm_session_acl_get_1(arg.bytes, &reply, cm->client);
  return move_out(cm, rpc, reply, reinterpret_cast<xdrproc_t>(xdr_CMSessionACLReturn),
                  reply.CMSessionACLReturn_u.acl, acl);
}

int cmGetSessionAclFree(CMACL* acl) {
  return free_record(reinterpret_cast<xdrproc_t>(xdr_CMACL), acl);
}

int cmGetAcl(CmHandle* cm, CMContent titleName, CMACL** acl) {
  if (!acl) return CMSTATUS_BAD_ARGS;
  if (!titleName || !usable(cm)) return CMSTATUS_BAD_ARGS;
  // The stub takes the address of a string pointer, so a local pointer is passed in place of the
  // caller's.
  CMContent name = titleName;
  CMTitleACLReturn reply{};
  enum clnt_stat rpc = cm_title_acl_get_1(&name, &reply, cm->client);
  return move_out(cm, rpc, reply, reinterpret_cast<xdrproc_t>(xdr_CMTitleACLReturn),
                  reply.CMTitleACLReturn_u.acl, acl);
}

// The same XDR routine releases the results of both ACL queries.
int cmGetAclFree(CMACL* acl) { return free_record(reinterpret_cast<xdrproc_t>(xdr_CMACL), acl); }

int cmContentList(CmHandle* cm, CMContentList** contentList) {
  if (!contentList) return CMSTATUS_BAD_ARGS;
  if (!usable(cm)) return CMSTATUS_BAD_ARGS;
  CMContentListReturn reply{};
  enum clnt_stat rpc = cm_title_list_1(nullptr, &reply, cm->client);
  return move_out(cm, rpc, reply, reinterpret_cast<xdrproc_t>(xdr_CMContentListReturn),
                  reply.CMContentListReturn_u.contentList, contentList);
}

int cmContentListFree(CMContentList* contentList) {
  return free_record(reinterpret_cast<xdrproc_t>(xdr_CMContentList), contentList);
}

int cmTitleStat(CmHandle* cm, CMContent titleName, CMTitleStatOut** titleStatOut) {
  if (!titleStatOut) return CMSTATUS_BAD_ARGS;
  if (!titleName || !usable(cm)) return CMSTATUS_BAD_ARGS;
  CMContent name = titleName;
  CMTitleStatReturn reply{};
  enum clnt_stat rpc = cm_title_status_1(&name, &reply, cm->client);
  return move_out(cm, rpc, reply, reinterpret_cast<xdrproc_t>(xdr_CMTitleStatReturn),
                  reply.CMTitleStatReturn_u.titleStatOut, titleStatOut);
}

int cmTitleStatFree(CMTitleStatOut* titleStatOut) {
  return free_record(reinterpret_cast<xdrproc_t>(xdr_CMTitleStatOut), titleStatOut);
}

int cmStat(CmHandle* cm, CMStatOut** statOut) {
  if (!statOut) return CMSTATUS_BAD_ARGS;
  if (!usable(cm)) return CMSTATUS_BAD_ARGS;
  CMStatReturn reply{};
  enum clnt_stat rpc = cm_status_1(nullptr, &reply, cm->client);
  return move_out(cm, rpc, reply, reinterpret_cast<xdrproc_t>(xdr_CMStatReturn),
                  reply.CMStatReturn_u.statOut, statOut);
}

int cmStatFree(CMStatOut* statOut) {
  return free_record(reinterpret_cast<xdrproc_t>(xdr_CMStatOut), statOut);
}
