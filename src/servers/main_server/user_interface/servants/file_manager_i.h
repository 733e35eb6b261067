// file_manager_i.h -- the part of the chain that moves stored files by hand.
#pragma once

#include "copy_engine.h"
#include "system_manager_i.h"

class file_manager_i : public virtual directory_manager_i, public virtual system_manager_i {
 public:
  explicit file_manager_i(ServerState& st)
      : directory_manager_i(st), user_manager_i(st), system_manager_i(st) {}

  virtual CORBA::Short transfer_file(const session_context& ctx, const char* path,
                                     const char* source_server, const char* destination_server);
  virtual CORBA::Short copy_file(const session_context& ctx, const char* path,
                                 const char* source_server, const char* destination_server);
  virtual CORBA::Short remove_file_from(const session_context& ctx, const char* path,
                                        const char* server_name);

  // The movie a path names from start, seen with uid's rights, or null.
  static movie* movie_from_path(directory* start, const std::string& path, int uid);
  // The path's last component, as POSIX basename gives it.
  static std::string last_component(const std::string& path);
  // copy_file's trace line, written before it looks at anything.
  static std::string copy_file_line(const std::string& path, const std::string& source,
                                    const std::string& destination);
  // File operations are user id 0's: file_operation_failed for any other.
  static void refuse_unless_root(const context& c);
  // copy_file's answer when no movie is found: its line naming the current
  // directory, the path and the user, and "Movie not found (invalid path?)".
  [[noreturn]] static void refuse_movie_not_found(const context& c, const std::string& path);

 protected:
  struct CopyStarted {
    CORBA::Short result = 0;
    std::shared_ptr<CopyHandle> handle;
    ServerKind source_kind = ServerKind::archive;
    std::string source_server;
    std::uint64_t source_file = 0;  // the record that is read
    ServerKind target_kind = ServerKind::archive;
    std::string target_server;
    std::uint64_t target_file = 0;  // the new record
  };
  // Inner forms: the lock is held; refusals raise file_operation_failed.
  CopyStarted copy_file_held(context& c, const std::string& path, const std::string& source,
                             const std::string& destination);
  // The rest of copy_file once its movie m and m's copy `from` on source are
  // found: the copy onto destination, stored there as stored_name (or a
  // name unique on it).
  CopyStarted copy_from_held(movie& m, StoredFile& from, const std::string& stored_name,
                             const std::string& source, const std::string& destination);
  // Removes the record (by identity) and, through the queue, its stored file.
  void remove_record_held(StoredFile& f);
};
