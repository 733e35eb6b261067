// user_interface_i.h -- the most derived servant: the whole chain in one
// object, which reads the configuration and loads the save file when made.
#pragma once

#include "request_manager_i.h"

class user_interface_i : public request_manager_i {
 public:
  // Reads main_server.conf and the save file (before any thread or
  // dispatch exists, so without the lock). loaded() is false when a save
  // file exists but cannot be read.
  explicit user_interface_i(ServerState& st);

  bool loaded() const { return loaded_; }
  std::int64_t start_time() const { return start_time_; }

 private:
  bool loaded_ = false;
  std::int64_t start_time_ = 0;
};

// The CORBA object: one tie over the one servant.
using user_interfaceuser_interface_i = POA_user_interface_tie<user_interface_i>;
