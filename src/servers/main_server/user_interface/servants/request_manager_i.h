// request_manager_i.h -- the play-request part of the chain.
#pragma once

#include "movie_manager_i.h"

class request_manager_i : public virtual movie_manager_i {
 public:
  explicit request_manager_i(ServerState& st)
      : directory_manager_i(st), user_manager_i(st), system_manager_i(st), file_manager_i(st),
        movie_manager_i(st) {}

  virtual CORBA::Long request_movie(const session_context& ctx, const char* path,
                                    const req_time& play_time);
  virtual CORBA::Long request_movie_on(const session_context& ctx, const char* path,
                                       const req_time& play_time, const char* VFS_name);
  virtual CORBA::Short cancel_request(const session_context& ctx, CORBA::Long request_id);
  virtual request_manager::reservation_list* show_request_queue(const session_context& ctx);

  // One request as a client sees it; each caller traces it its own way.
  static void describe(const Request& r, const std::string& requestor, reservation& out);
};
