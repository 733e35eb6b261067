// cm_handle.h -- what a client-library handle holds (private to the library).
#pragma once

#include "cm_client.h"

#include <string>

struct CmHandle {
  CLIENT* client = nullptr;  // TCP, AUTH_SYS
  std::string host;          // as given to cmClientCreate; prefix of RPC texts
};

// A connection that a call's deadline shut takes no more calls: before the
// next call one is made anew in its place, with the same time-out. When that
// fails the old one stays, and the call fails at once on it.
void cm_renew_if_cut(CmHandle* cm);
