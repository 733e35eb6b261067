// gateway_binding.h -- finding a storage server's gateway through the naming
// service by the name the administrator gave, checking that it answers and
// asking a video server for its free space. Makes remote calls: never call
// it with the server lock held.
#pragma once

#include "storage_server.h"

#include <omniORB4/CORBA.h>

#include <cstdint>
#include <memory>
#include <string>

struct Gateway {
  CORBA::Object_var object;  // narrowed to AS_proxy or VFS_proxy
};

struct BindResult {
  int status = server_status::invalid;
  std::shared_ptr<Gateway> gateway;  // set when the gateway answered
  std::int64_t free_space = -1;      // video servers: megabytes, -1 unknown
};

// unbound_is_detached: a name that is not bound gives server_status::not_attached
// (registration) rather than server_status::invalid (loading).
BindResult bind_gateway(ServerKind kind, const std::string& reference, bool unbound_is_detached);
