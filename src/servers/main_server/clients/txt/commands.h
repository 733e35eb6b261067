// commands.h -- the client's actions: argument words turned into one call
// of the main server, and what is printed on success and on failure.
#pragma once

#include "uinterf.hh"

#include <string>
#include <vector>

// The reference file that register_AS reads, relative to the working directory.
extern const char* const kArchiveReferenceFile;

struct ClientSession {
  user_interface_var server;
  session_context ctx{0};  // 0 names no session, until the first log-in
  std::string current_path = "/";
  bool escape = false;  // standard output is a terminal: show server texts escaped
};

// Runs one action of the command table (0 to 39, but not quit and help)
// with the argument words the table asked for; command is the word typed,
// for the messages that refuse an argument before any call.
void run_action(ClientSession& session, int action, const std::string& command,
                const std::vector<std::string>& args);

// Writes text to standard output.
void print(const std::string& text);
