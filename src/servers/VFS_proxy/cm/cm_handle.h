// cm_handle.h -- what a client-library handle holds (private to the library).
#pragma once

#include "cm_client.h"

#include <string>

struct CmHandle {
  CLIENT* client = nullptr;  // TCP, AUTH_SYS
  std::string host;          // as given to cmClientCreate; prefix of RPC texts
};
