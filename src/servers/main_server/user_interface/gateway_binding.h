// gateway_binding.h -- finding a storage server's gateway through the naming
// service by the name the administrator gave, finding it there again when
// its object is gone, checking that it answers and asking a video server
// for its status figures. Makes remote calls: never call it with the server
// lock held.
#pragma once

#include "storage_server.h"

#include <omniORB4/CORBA.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// A storage server's gateway, known by its naming-service name: the object
// bound there when the name was last looked up, narrowed to AS_proxy or
// VFS_proxy. Everyone who holds the server's gateway shares this one, so a
// gateway restarted under its name and found by one of them is found for
// all: the server's retries, copies and status questions alike.
class Gateway {
 public:
  // No object and no name (nothing is ever looked up again).
  Gateway() = default;
  // Adopts object (narrowed to kind's entry interface).
  Gateway(ServerKind kind, std::string reference, CORBA::Object_ptr object);
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  ServerKind kind() const { return kind_; }
  const std::string& reference() const { return reference_; }
  // The object as it stands: a new reference, nil when there is none.
  CORBA::Object_ptr object() const;
  // A call on gone (had from object()) found it gone: its process ended,
  // or it cannot be reached. Looks the name up again and returns the object
  // bound there now, narrowed to the gateway's kind, which from then on
  // stands for the gateway (a new reference); nil, with a line saying why,
  // when the name is not bound, names no gateway of that kind, still names
  // the object that is gone, or cannot be looked up. When another holder
  // found a new object meanwhile, that one is returned without asking the
  // naming service. The naming call takes no lock of anyone's.
  CORBA::Object_ptr look_up_again(CORBA::Object_ptr gone);

 private:
  ServerKind kind_ = ServerKind::archive;
  std::string reference_;
  mutable std::mutex m_;       // guards object_
  CORBA::Object_var object_;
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

// Whether the gateway answers now: its object asked whether it exists
// (_non_existent, within the call time-out), and once more on the object
// its name names now when it is gone. A question that failed is written.
bool gateway_answers(const std::shared_ptr<Gateway>& gateway);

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
