// user_interface_i.cpp -- the start of the servant: configuration, then the
// saved state.
#include "user_interface_i.h"

#include "clock.h"
#include "state_files.h"
#include "trace.h"

user_interface_i::user_interface_i(ServerState& st)
    : directory_manager_i(st), user_manager_i(st), system_manager_i(st), file_manager_i(st),
      movie_manager_i(st), request_manager_i(st) {
  trace("reading initial parameters");
  read_conf(st_);
  trace("reading configuration...");
  start_time_ = server_clock::now();
  loaded_ = load_save_file(st_);
}
