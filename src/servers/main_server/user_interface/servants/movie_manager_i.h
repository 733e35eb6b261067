// movie_manager_i.h -- the movie part of the chain: insert, remove, copy,
// lock and describe movies.
#pragma once

#include "file_manager_i.h"

#include <memory>
#include <string>

struct ArchiveJob;

class movie_manager_i : public virtual file_manager_i {
 public:
  explicit movie_manager_i(ServerState& st)
      : directory_manager_i(st), user_manager_i(st), system_manager_i(st), file_manager_i(st) {}

  virtual movie_data* get_movie_info(const session_context& ctx, const char* path);
  virtual CORBA::Short play_movie(const session_context& ctx, const char* path);
  virtual CORBA::Short play_movie_from(const session_context& ctx, const char* path,
                                       const char* server_name);
  virtual CORBA::Short insert_movie(const session_context& ctx, const MovieAttributes& attributes);
  virtual CORBA::Short insert_movie_in(const session_context& ctx,
                                       const MovieAttributes& attributes, const char* VFS_name);
  virtual CORBA::Short remove_movie(const session_context& ctx, const char* path);
  virtual CORBA::Short lock_movie(const session_context& ctx, const char* path,
                                  const req_time& lock_time);
  virtual CORBA::Short lock_movie_on(const session_context& ctx, const char* path,
                                     const req_time& lock_time, const char* VFS_name);
  virtual CORBA::Short unlock_movie(const session_context& ctx, const char* path);
  virtual CORBA::Short unlock_movie_on(const session_context& ctx, const char* path,
                                       const char* VFS_name);
  virtual CORBA::Short copy_movie(const session_context& ctx, const char* source_path,
                                  const char* destination_path, CORBA::Boolean brutal);
  virtual CORBA::Short transfer_movie(const session_context& ctx, const char* source_path,
                                      const char* destination_path, CORBA::Boolean brutal);
  virtual CORBA::Short change_movie_owner(const session_context& ctx, const char* path,
                                          const char* owner);
  virtual CORBA::Short change_movie_mode(const session_context& ctx, const char* path,
                                         CORBA::Long mode);
  virtual CORBA::Short change_admin_weight(const session_context& ctx, const char* path,
                                           CORBA::Float weight);

  // The movie a path names from start, seen with the rights of uid, or
  // null; the movie's own bits are not tested.
  static movie* get_movie_from_path(directory* start, const std::string& path, int uid);

 protected:
  // The lock is held for each.
  // The movie's status from its copies now, stored in the movie.
  int calculate_status(movie& m);
  // A client's view of the movie's stored copies.
  void describe_copies(const movie& m, ::movie_data::_present_VFS_seq& video,
                       ::movie_data::_present_AS_seq& archive);
  // A second catalogue entry sharing the movie's stored copies, without its
  // requests.
  std::unique_ptr<movie> copy_of(movie& source);
  // The video server with the most free space, the earliest among equals.
  const StorageServer* find_less_loaded_video() const;

 private:
  // The archive copy of a new movie: waits for its upload without the
  // lock, then copies what the insert made, found again by path and serial.
  static void archive_after_upload(std::unique_ptr<ArchiveJob> job);
};
