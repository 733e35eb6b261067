// commands.h -- the session that the command handlers share; the handlers
// themselves are reached through the command table (command_table.h).
#pragma once

#include "uinterf.hh"

#include <functional>
#include <string>

// The reference file that register_AS reads, relative to the working directory.
extern const char* const kArchiveReferenceFile;

struct ClientSession {
  user_interface_var server;
  session_context ctx{0};  // 0 names no session, until the first log-in
  std::string current_path = "/";
  bool escape = false;  // standard output is a terminal: show server texts escaped
  std::string server_name;  // the name it is bound under in the naming service
  // The server bound under that name now, when it is another object than
  // current and answers; nil otherwise. Unset: the server is not looked for.
  std::function<user_interface_ptr(user_interface_ptr current)> find_again;
};

// Writes text to standard output.
void print(const std::string& text);
