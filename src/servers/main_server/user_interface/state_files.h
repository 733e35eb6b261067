// state_files.h -- the server's files on disk: the save file written
// atomically and loaded at start (with its ".old" copy and damaged files
// kept aside), the configuration file and the user file.
#pragma once

#include "server_state.h"

#include <string>

// Rewrites the save file from the state, with the lock held; prints the
// save's messages. False when the file could not be written (both the file
// and its ".old" copy then stay as they were).
bool save_vfs_conf(ServerState& st);

// Writes the whole state to path through the same atomic writer, without
// the save's messages. False when it could not be written.
bool write_state_file(ServerState& st, const std::string& path);

// Loads the save file into the state at start. False when a file exists but
// cannot be opened or read: the start must stop then.
bool load_save_file(ServerState& st);

// Reads main_server.conf into st.config, printing its messages and
// warnings, and sends the configuration report when the file was read.
void read_conf(ServerState& st);

enum class FileRead { ok, missing, unreadable };
FileRead read_whole_file(const std::string& path, std::string& text);
