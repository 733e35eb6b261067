// directory_manager_i.h -- the first part of the servant chain: browsing
// and changing the catalogue tree, and the path helpers.
#pragma once

#include "servant_frame.h"

#include <string>

class directory_manager_i {
 public:
  explicit directory_manager_i(ServerState& st) : st_(st) {}
  virtual ~directory_manager_i() = default;

  virtual char* get_current_path(const session_context& ctx);
  virtual dir_contents* list_contents(const session_context& ctx);
  virtual CORBA::Short create_dir(const session_context& ctx, const char* path);
  virtual CORBA::Short remove_dir(const session_context& ctx, const char* path,
                                  CORBA::Boolean brutal);
  virtual char* change_dir(const session_context& ctx, const char* path);
  virtual CORBA::Short rename_dir(const session_context& ctx, const char* old_name,
                                  const char* new_name);
  virtual CORBA::Short change_dir_owner(const session_context& ctx, const char* path,
                                        const char* owner);
  virtual CORBA::Short change_dir_mode(const session_context& ctx, const char* path,
                                       CORBA::Long mode);

  // The directory path names from start, seen with the rights of uid, or null.
  static directory* parse_path(directory* start, const std::string& path, int uid);
  // Splits path into its directory part and its last name: "a/b/c" gives
  // "a/b/" and "c", "/x" gives "/" and "x", "a/" gives "a" and no name, "x"
  // gives no directory part. False for an empty path.
  static bool divide_basename(const std::string& path, std::string& base, bool& has_base,
                              std::string& dir, bool& has_dir);
  // The absolute path of d: "/" for the root, else "/a/b".
  static std::string absolute_path(const directory* d);

 protected:
  // Inner forms: the lock is held, no trace line of their own.
  std::string change_dir_held(context& c, const std::string& path);
  std::string current_path_held(context& c);
  // Saves after a change (the lock is held).
  void save();

  ServerState& st_;
};
