// arguments.h -- decoding a call's arguments so that nothing decoded is
// left behind: what a failed decode allocated before it stopped is freed.
#pragma once

#include "cm_prot.h"

namespace standin {

// Room for the arguments of any procedure of the protocol.
union Arguments {
  CMOpenIn open;
  CMCreateIn create;
  CMSessionHandle handle;
  CMSessionACLSet session_acl;
  CMTitleACLSet title_acl;
  CMContent name;
  CMRenameIn rename;
};

// xdr_void as an XDR routine (it takes no arguments and reads nothing).
inline xdrproc_t xdr_void_routine() {
  return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void));
}

// The arguments' XDR routine of a procedure, or null for an unknown one;
// xdr_void for those without arguments.
xdrproc_t argument_decoder(int proc);

// Decodes into argument (zeroed first) with decoder. On failure everything
// the decoder allocated is freed and argument is zero again; on success the
// caller frees it with xdr_free(decoder, argument).
bool decode_arguments(XDR* in, xdrproc_t decoder, Arguments& argument);

}  // namespace standin
