// system_manager_i.h -- the storage-server registry part of the chain.
#pragma once

#include "user_manager_i.h"

// Adds the storage-server registry operations to the chain. Each public operation takes the
// caller's session_context, and the private helpers take a ServerKind where the public names say
// AS or VFS.
class system_manager_i : public virtual user_manager_i {
 public:
  // directory_manager_i is a virtual base, so this constructor names it too; only the most derived
  // class's call to it actually runs.
  explicit system_manager_i(ServerState& st) : directory_manager_i(st), user_manager_i(st) {}

  virtual CORBA::Short register_AS(const session_context& ctx, const char* reference,
                                   const char* name);
  virtual CORBA::Short register_VFS(const session_context& ctx, const char* reference,
                                    const char* name, CORBA::Long maximum_diskspace);
  virtual CORBA::Short unregister_AS(const session_context& ctx, const char* name);
  virtual CORBA::Short unregister_VFS(const session_context& ctx, const char* name);
  virtual system_manager::server_names* show_all_AS(const session_context& ctx);
  virtual system_manager::server_names* show_all_VFS(const session_context& ctx);
  virtual ASdata* get_AS_info(const session_context& ctx, const char* name);
  virtual VFSdata* get_VFS_info(const session_context& ctx, const char* name);

 private:
  // maximum is a long long, which holds any CORBA::Long maximum_diskspace that register_VFS is
  // given.
  CORBA::Short register_server(ServerKind kind, const session_context& ctx,
                               const char* reference, const char* name, long long maximum);
  CORBA::Short unregister_server(ServerKind kind, const session_context& ctx, const char* name);
  system_manager::server_names* show_servers(ServerKind kind, const session_context& ctx);
  // The lock must be held.
  const StorageServer& server_or_refuse(ServerKind kind, const session_context& ctx,
                                        const char* name);
};
