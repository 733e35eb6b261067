// file_manager_i.h -- the part of the chain that moves stored files by hand.
#pragma once

#include "system_manager_i.h"

class file_manager_i : public virtual directory_manager_i, public virtual system_manager_i {
 public:
  // user_manager_i is initialized here although it is not a direct base: as a virtual base it is
  // built once, by the most-derived class, and any initializer an intermediate base gives it is
  // skipped.
  explicit file_manager_i(ServerState& st)
      : directory_manager_i(st), user_manager_i(st), system_manager_i(st) {}

  virtual CORBA::Short transfer_file(const session_context& ctx, const char* path,
                                     const char* source_server, const char* destination_server);
  virtual CORBA::Short copy_file(const session_context& ctx, const char* path,
                                 const char* source_server, const char* destination_server);
  virtual CORBA::Short remove_file_from(const session_context& ctx, const char* path,
                                        const char* server_name);
};
