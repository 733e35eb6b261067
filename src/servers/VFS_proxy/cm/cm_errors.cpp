// cm_errors.cpp -- status texts and RPC error codes of the client library.
#include "cm_handle.h"

#include "rpc_client.h"

// Indexed by status, from 0 (SUCCESS) to 24; numCmError fixes its size.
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

char* cmErrorMsg(CmHandle* cm, int code) {
  // Codes below 1000, negative ones included, come from the table. Any code outside 0 to 24 gets
  // the FAILED text.
  if (code < 1000) {
    if (code >= 0 && code < numCmError) return const_cast<char*>(CmError[code]);
    return const_cast<char*>(CmError[CMSTATUS_FAILED]);
  }
  // A null handle reports this thread's last failed creation, with "CmServer" in place of a host
  // prefix.
  return rpc::error_text(cm ? cm->client : nullptr, cm ? cm->host : std::string(), code,
                         "CmServer");
}

int cmGetRpcCode(CmHandle* cm) { return rpc::failure_code(cm ? cm->client : nullptr); }
