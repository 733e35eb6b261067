// cm_client.h -- the content manager's client library: one call per protocol
// procedure over ONC RPC (program 100243, version 1, TCP, AUTH_SYS).
//
// Every function that returns an int returns a status:
//   0            success
//   1 to 24      the content manager's refusal (CmError[status] is its text),
//                or 1, 3 or 8 set by the library itself (failed, bad
//                arguments, no memory)
//   1000 + n     the call did not complete; n is the RPC layer's clnt_stat
//                (1005: timed out, 1015: program not registered)
// Records and lists are rpcgen's from cm_prot.h: a list is {X_len, X_val}.
// Results handed over on the heap belong to the caller until given back with
// the matching ...Free function. One handle serves one thread at a time;
// different handles may be used by different threads at once.
#pragma once

#include "cm_prot.h"

#include <sys/time.h>

// One connection to one content manager. Opaque: made by cmClientCreate,
// given up (and freed) by cmClientClose.
struct CmHandle;
typedef struct CmHandle CmHandle;

inline constexpr CMTime CMTIME_ZERO = {0, 0};
inline constexpr CMTime CMTIME_CURRENT = {0, 0};
inline constexpr CMTime CMTIME_MAXTIME = {2147483647, 999999999};
inline constexpr CMSize CMPLAYSIZE_DEFAULT = 0;
// What each client stub passes with its call, until cmRpcSetTimeout.
inline constexpr struct timeval TIMEOUT = {25, 0};

inline constexpr int numCmError = 25;
// A status from here on is the RPC layer's clnt_stat plus this base.
inline constexpr int kCmRpcCodeBase = 1000;
// The status texts, indexed by status 0 to 24.
extern const char* const CmError[numCmError];

// Connection. host: a host name or dotted address. On 0, *out is the handle.
int cmClientCreate(const char* host, CmHandle** out);
// Closes the connection and frees the handle; null is accepted. Always 0.
int cmClientClose(CmHandle* cm);
// The handle's call time-out, which bounds each call as a whole (its
// request and every byte of its answer): past it the connection is shut,
// the call fails with 1005, and the next call connects anew. nsec is always
// a multiple of 1000.
int cmRpcGetTimeout(CmHandle* cm, CMTime* timeout);
// Sets it (nsec / 1000 microseconds); it then replaces TIMEOUT for every call.
int cmRpcSetTimeout(CmHandle* cm, CMTime* timeout);

// Calls with a fixed result, filled in the caller's record only on 0.
int cmOpen(CmHandle* cm, CMOpenIn* openIn, CMOpenOut* openOut);
int cmCreate(CmHandle* cm, CMCreateIn* createIn, CMCreateOut* createOut);

// Calls with a status only. A handle is its 30 bytes, all significant.
int cmSessionAbort(CmHandle* cm, CMSessionHandle handle);
int cmClose(CmHandle* cm, CMSessionHandle handle);
int cmSetSessionAcl(CmHandle* cm, CMSessionACLSet* sessionAclSet);
int cmSetAcl(CmHandle* cm, CMTitleACLSet* titleAclSet);
int cmRename(CmHandle* cm, CMRenameIn* renameIn);
int cmDelete(CmHandle* cm, CMContent titleName);

// Calls with a heap result: on 0 *result is a new record, on a refusal it is
// set to null, on an RPC failure it is left as it was.
int cmSessionStat(CmHandle* cm, CMSessionHandle handle, CMSessionStatus** sessionStatus);
int cmSessionStatFree(CMSessionStatus* sessionStatus);
int cmSessionList(CmHandle* cm, CMSessionList** sessionList);
int cmSessionListFree(CMSessionList* sessionList);
int cmGetSessionAcl(CmHandle* cm, CMSessionHandle handle, CMACL** acl);
int cmGetSessionAclFree(CMACL* acl);
int cmGetAcl(CmHandle* cm, CMContent titleName, CMACL** acl);
int cmGetAclFree(CMACL* acl);
int cmContentList(CmHandle* cm, CMContentList** contentList);
int cmContentListFree(CMContentList* contentList);
int cmTitleStat(CmHandle* cm, CMContent titleName, CMTitleStatOut** titleStatOut);
int cmTitleStatFree(CMTitleStatOut* titleStatOut);
int cmStat(CmHandle* cm, CMStatOut** statOut);
int cmStatFree(CMStatOut* statOut);

// The text for a status. Below 1000 one of CmError ("FAILED" for codes out
// of range). From 1000 the RPC layer's text: "CmServer: ..." for a failed
// cmClientCreate of this thread when cm is null, else the handle's host as
// prefix. Not the caller's: an RPC text stays valid until this thread's next
// cmErrorMsg; copy it to keep it.
char* cmErrorMsg(CmHandle* cm, int code);
// 1000 + the status of the handle's last call, or of this thread's last
// failed client creation when cm is null.
int cmGetRpcCode(CmHandle* cm);
