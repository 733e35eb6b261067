// state_files.h -- the server's files on disk: the save file written
// atomically and loaded at start (with its ".old" copy and damaged files
// kept aside), the configuration file and the user file.
#pragma once

#include "server_state.h"

#include <string>
#include <string_view>
#include <vector>

// Saves the state, with the lock held in an edge's hold: formats it as
// that hold ends (once, however often asked) and has that edge write it once
// it has let go of the lock, before it replies.
void save_vfs_conf(ServerState& st);
// The same without the save's trace line: the save a dropped record's
// remote deletion waits for.
void save_at_release(ServerState& st);

// Writes a formatted state as the save file (and its ".old" copy), printing
// the save's messages. False when it could not be written: both files then
// stay as they were.
bool write_save_bytes(const std::string& path, std::string_view bytes);

// Writes a formatted state to path through the same atomic writer, without
// the save's messages. False when it could not be written.
bool write_state_file(const std::string& path, const std::string& bytes);

// Loads the save file into the state at start. False when a file exists but
// cannot be opened or read: the start must stop then.
bool load_save_file(ServerState& st);

// Reads main_server.conf into st.config, printing its messages and
// warnings, and sends the configuration report when the file was read.
void read_conf(ServerState& st);

// The names of a home directory's listing that are this server's own
// leftover temporaries, in listing order: those of the save file's
// rewrites and of the damaged copies kept beside the save file or its
// ".old" copy (all NAME.tmp. and 16 hex digits), and the user file's fixed
// temporary. save and users_temp are the base names of those two files.
std::vector<std::string> leftover_temporaries(const std::vector<std::string>& listing,
                                              const std::string& save,
                                              const std::string& users_temp);

// At start, before the save file is read and the name bound: removes the
// leftover temporaries of the home directory, saying so in one line each.
// Only a crash leaves them, and the user file's would refuse every password
// change.
void clear_leftover_temporaries(const ServerPaths& paths);

enum class FileRead { ok, missing, unreadable };
FileRead read_whole_file(const std::string& path, std::string& text);
