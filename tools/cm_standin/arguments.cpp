// arguments.cpp -- the procedures' argument routines and a decode that frees
// on failure.
#include "arguments.h"

#include <cstring>

namespace standin {

// Procedures that share an argument type share a routine. For example, STATUS, ABORT, CLOSE and
// ACL_GET all read a session handle; the list and status procedures read nothing through xdr_void.
xdrproc_t argument_decoder(int proc) {
  switch (proc) {
    case CM_SESSION_OPEN: return reinterpret_cast<xdrproc_t>(xdr_CMOpenIn);
    case CM_SESSION_CREATE: return reinterpret_cast<xdrproc_t>(xdr_CMCreateIn);
    case CM_SESSION_STATUS:
    case CM_SESSION_ABORT:
    case CM_SESSION_CLOSE:
    case CM_SESSION_ACL_GET: return reinterpret_cast<xdrproc_t>(xdr_CMSessionHandle);
    case CM_SESSION_ACL_SET: return reinterpret_cast<xdrproc_t>(xdr_CMSessionACLSet);
    case CM_TITLE_ACL_SET: return reinterpret_cast<xdrproc_t>(xdr_CMTitleACLSet);
    case CM_TITLE_ACL_GET:
    case CM_TITLE_DELETE:
    case CM_TITLE_STATUS: return reinterpret_cast<xdrproc_t>(xdr_CMContent);
    case CM_TITLE_RENAME: return reinterpret_cast<xdrproc_t>(xdr_CMRenameIn);
    case CM_SESSION_LIST:
    case CM_TITLE_LIST:
    case CM_STATUS: return xdr_void_routine();
    default: return nullptr;
  }
}

bool decode_arguments(XDR* in, xdrproc_t decoder, Arguments& argument) {
  // Zeroing first leaves every pointer in the union null, so the decoder allocates afresh and
  // xdr_free after a failure frees only what it filled in.
  std::memset(&argument, 0, sizeof argument);
  if (decoder(in, &argument)) return true;
  // A decode that stopped half-way keeps what it allocated until now.
  xdr_free(decoder, reinterpret_cast<char*>(&argument));
  std::memset(&argument, 0, sizeof argument);
  return false;
}

}  // namespace standin
