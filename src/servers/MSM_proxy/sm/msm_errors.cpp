// msm_errors.cpp -- status names and RPC failure codes of the client library.
#include "msm_connection.h"
#include "rpc_client.h"

// Indexed by status number, so the order must follow the status codes; msmErrorMsg reads it for
// every status below 1000.
const char* const msmReturnNames[nMsmReturnNames] = {
    "SUCCESS", "FAILED", "BADARG", "NO MEM", "NO NETNAME", "DES AUTH FAILED",
    "KERB AUTH FAILED", "NO SUCH PLAYER", "OLD MODSTAMP", "ITEM OVERLAP", "BAD SPEED",
    "BAD START DATE", "NOT CONNECTED", "BAD PAUSE POSITION", "PLAY ACTIVE", "BAD FILE NAME",
    "BAD MFS FILE", "BAD FILE TYPE", "INFO TOO LONG", "AUTH FAILED", "BAD POSITION",
    "KERBEROS UNSUPPORTED", "BAD CREDENTIALS", "INSUFFICIENT AUTHORIZATION", "BAD ACCESS OP",
    "BAD ACCESS TYPE", "BAD PERSIST TYPE", "BAD TIME ARG", "BAD START POSITION", "BAD DURATION",
    "BAD START OFFSET", "BAD EDIT START POS", "BAD EDIT DURATION", "BAD LIST START POS",
    "BAD ITEM DURATION", "BAD JOIN IN DURATION", "BAD PLAY DURATION", "BAD ITEM TYPE",
    "BAD TITLE TYPE", "NO SUCH FILE", "BAD LUT FILE", "BAD MFS FS", "TOC SYNTAX", "TOC EOF",
    "TOC BAD CHAR", "NO NORMAL SPEED", "DUP SPEEDS", "BAD FILE LEN", "TOC INCOMPLETE",
    "TOC CAN'T MAP", "TOC BAD FILESIZE", "TOC BAD INDEX", "TOO LOW CONNECT RATE",
    "FEATURE UNIMPLEMENTED", "FILE LOCKED", "LOCK FAILED", "NO CONTENT DIR", "PLAYER ACTIVE",
    "UNKNOWN USER",
};

const char* msmErrorMsg(_Playgate* pg, int status) {
  if (status < 1000) {
    if (status >= 0 && status < nMsmReturnNames) return msmReturnNames[status];
    // Negative numbers and 59 to 999 fall back to the FAILED entry instead of reading past the
    // table.
    return msmReturnNames[MSM_FAILED];
  }
  // With no usable connection, neither client nor host is given, so the text comes from this
  // thread's last failed client creation, prefixed with "Playgate".
  if (!msm::usable(pg)) return rpc::error_text(nullptr, std::string(), status, "Playgate");
  return rpc::error_text(pg->client, pg->host, status, "Playgate");
}

// A null or closed connection reads this thread's last client-creation failure instead of a
// client's.
int msmGetRpcCode(_Playgate* pg) { return rpc::failure_code(msm::usable(pg) ? pg->client : nullptr); }
