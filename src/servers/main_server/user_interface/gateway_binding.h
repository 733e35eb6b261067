// gateway_binding.h -- finding a storage server's gateway through the naming
// service by the name the administrator gave, checking that it answers and
// asking a video server for its status figures. Makes remote calls: never
// call it with the server lock held.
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
  std::int64_t free_space = -1;      // video servers at registration: megabytes, -1 unknown
};

// Registration asks a video server for its free space and writes one line
// for a name that cannot be resolved; an unbound name leaves the server
// server_status::not_attached. Loading only asks whether the gateway exists
// (the capacities stay as saved) and writes its own lines.
enum class BindFor { registration, loading };

BindResult bind_gateway(ServerKind kind, const std::string& reference, BindFor purpose);

// A video server's figures from one status call.
struct VideoStatus {
  bool ok = false;                 // a client was had and the status call answered
  std::int64_t free_space = -1;    // megabytes; -1 when no count came back
  std::int64_t total_bandwidth = 0;
  std::int64_t current_bandwidth = 0;
};

// "get VFS proxy client", create_client, cmStat, "close VFS proxy client",
// close_client, each failure written in its step's form. The client is
// given back on every path on which one was had.
VideoStatus ask_video_status(const std::shared_ptr<Gateway>& gateway);
