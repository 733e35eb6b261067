// user_manager_i.h -- log-in and password change against user_data_file.
#pragma once

#include "directory_manager_i.h"

// This is a virtual base of the chain, so its directory_manager_i call runs only when
// user_manager_i is itself the most derived class.
class user_manager_i : public virtual directory_manager_i {
 public:
  explicit user_manager_i(ServerState& st) : directory_manager_i(st) {}

  virtual session_context register_user(const char* user, const char* password);
  virtual CORBA::Short change_passwd(const session_context& ctx, const char* user,
                                     const char* old_passwd, const char* new_passwd);
};
