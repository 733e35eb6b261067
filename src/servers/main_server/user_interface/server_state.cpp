// server_state.cpp -- where the server's files lie.
#include "server_state.h"

#include "state_files.h"

#include <cstdlib>

// An unset VFS_HOME means ".", so every file is then named "./" plus its name.
ServerPaths ServerPaths::from_environment() {
  const char* home = std::getenv("VFS_HOME");
  return in(home ? std::string(home) : std::string("."));
}

// Each path is dir, a '/', and a fixed name. The journal is the save file's full path plus
// ".journal", so dir "/srv" gives "/srv/filegate_save.conf.journal".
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

// The saves opener captures this, and it reads paths.save and &journal through it when it is
// called.
ServerState::ServerState(ServerPaths p)
    : paths(std::move(p)),
      journal(paths.journal),
      saves([this] { return open_save_file(paths.save, &journal); }) {}

// The retries end in the body, before any member is destroyed.
ServerState::~ServerState() { catalogue.remote_work.end_retries(); }
