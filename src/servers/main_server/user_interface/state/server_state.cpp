// server_state.cpp -- where the server's files lie.
#include "server_state.h"

#include "state_files.h"

ServerPaths ServerPaths::in(const std::string& dir) {
  ServerPaths p;
  p.home = dir;
  p.lock = dir + "/koru_server.lock";
  p.config = dir + "/main_server.conf";
  p.save = dir + "/filegate_save.conf";
  p.users = dir + "/user_data_file";
  p.users_temp = dir + "/user_data_file.temp";
  p.journal = p.save + ".journal";
  return p;
}

namespace {
sys::Dir open_home(const std::string& path) {
  std::error_code ignored;  // a home that cannot be opened fails every file's call
  return sys::Dir::open(path, ignored);
}
}  // namespace

// This opens p.home and hands the opened directory to the two-argument constructor.
ServerState::ServerState(ServerPaths p) : ServerState(p, open_home(p.home)) {}

// journal and saves reach their files through home, which is declared before them and so is built
// first. The saves opener uses home, paths.save and &journal through the captured this.
ServerState::ServerState(ServerPaths p, sys::Dir h)
    : paths(std::move(p)),
      home(std::move(h)),
      journal(home, paths.journal),
      saves([this] { return open_save_file(home, paths.save, &journal); }) {}

// The retries end in the body, before any member, the journal included, is destroyed.
ServerState::~ServerState() { catalogue.remote_work.end_retries(); }
