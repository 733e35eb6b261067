// server_state.cpp -- where the server's files lie.
#include "server_state.h"

#include <cstdlib>

ServerPaths ServerPaths::from_environment() {
  const char* home = std::getenv("VFS_HOME");
  const std::string dir = home ? std::string(home) : std::string(".");
  ServerPaths p;
  p.config = dir + "/main_server.conf";
  p.save = dir + "/filegate_save.conf";
  p.users = dir + "/user_data_file";
  p.users_temp = dir + "/user_data_file.temp";
  return p;
}
