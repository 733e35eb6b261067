// cm_errors.cpp -- status texts and RPC error codes of the client library.
#include "cm_handle.h"

#include <mutex>
#include <string>

const char* const CmError[numCmError] = {
    "SUCCESS",
    "FAILED",
    "NOT SUPPORTED",
    "BAD ARGS",
    "BAD TITLE NAME",
    "BAD SPEED",
    "NO SUCH SESSION",
    "BAD CREDENTIALS",
    "NO MEMORY",
    "TITLE BUSY",
    "INSUFFICIENT AUTHORIZATION",
    "BANDWIDTH UNAVAILABLE",
    "BAD FILE TYPE",
    "TITLE ALREADY EXISTS",
    "NO SUCH SPEED",
    "SPEED ALREADY EXISTS",
    "FORMAT MISMATCH",
    "TOC SYNTAX",
    "TOC EOF",
    "TOC BAD CHAR",
    "THREAD CREATE ERROR",
    "BAD MFS",
    "DATA FILE CREATE ERROR",
    "INDEX FILE CREATE ERROR",
    "INDEX FILE OPEN ERROR",
};

namespace {

// clnt_sperror and clnt_spcreateerror format into one buffer shared by the
// whole process: each use holds this lock until the text is copied out.
std::mutex rpc_text_lock;

// enum clnt_stat has enumerators of 16 and more, so its range holds at
// least 0 to 31 (five bits): those numbers may be cast to it.
constexpr long clnt_stat_max = 31;
static_assert(RPC_FAILED >= 16, "enum clnt_stat's range holds 0 to 31");

// Each thread's last RPC text; what cmErrorMsg hands out points into it.
thread_local std::string rpc_text;

char* hold_rpc_text(const char* text) {
  rpc_text = text ? text : "";
  return rpc_text.data();
}

}  // namespace

char* cmErrorMsg(CmHandle* cm, int code) {
  if (code < kCmRpcCodeBase) {
    if (code >= 0 && code < numCmError) return const_cast<char*>(CmError[code]);
    return const_cast<char*>(CmError[CMSTATUS_FAILED]);
  }
  const long rpc = static_cast<long>(code) - kCmRpcCodeBase;
  if (!cm || !cm->client) {
    std::lock_guard<std::mutex> hold(rpc_text_lock);
    return hold_rpc_text(clnt_spcreateerror("CmServer"));
  }
  struct rpc_err err{};
  clnt_geterr(cm->client, &err);
  if (static_cast<long>(err.re_status) == rpc) {
    std::lock_guard<std::mutex> hold(rpc_text_lock);
    return hold_rpc_text(clnt_sperror(cm->client, cm->host.c_str()));
  }
  // A number beyond enum clnt_stat's range must not be cast to it; libtirpc
  // has this text for any status it does not know.
  if (rpc > clnt_stat_max) return hold_rpc_text("RPC: (unknown error code)");
  // clnt_sperrno's texts are constants; no lock needed.
  return hold_rpc_text(clnt_sperrno(static_cast<enum clnt_stat>(rpc)));
}

int cmGetRpcCode(CmHandle* cm) {
  if (cm && cm->client) {
    struct rpc_err err{};
    clnt_geterr(cm->client, &err);
    return kCmRpcCodeBase + static_cast<int>(err.re_status);
  }
  return kCmRpcCodeBase + static_cast<int>(rpc_createerr.cf_stat);
}
