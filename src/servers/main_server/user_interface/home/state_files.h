// state_files.h -- the server's files on disk: the save file written
// atomically and loaded at start (with its ".old" copy and damaged files
// kept aside), the configuration file and the user file, each reached
// through the home directory opened at start.
#pragma once

#include "server_state.h"

#include <cstdint>
#include <memory>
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

// Without the lock, after the hold in which this thread's change called
// for a save: empty once a save that holds the change is on disk, tried
// again while it fails for at most KORU_SAVE_WAIT; else why it is not (the
// change stays, and later saves carry it).
std::string change_saved(ServerState& st);
// Before a change's hold: no earlier save of this thread is waited for.
void forget_my_save();
// The number of the save this thread's last hold offered (0: none).
std::uint64_t my_last_save();

// The save file's next rewrite (with its ".old" copy), printing the save's
// messages when it finishes. A rewrite that fails leaves both files as
// they were. The journal's beginnings noted so far are on disk before the
// new file takes the path: no save drops a record before the deletion it
// owes is journaled.
// path's last component is the file's name in home; path names it in the
// messages.
std::unique_ptr<SaveQueue::Output> open_save_file(const sys::Dir& home, const std::string& path,
                                                  JournalFile* journal);

// At an orderly stop, with the lock held for good: a save of the state as
// it stands, written at once; the deletions that waited for a save that
// succeeds go on when it does. False when it failed.
bool save_at_stop(ServerState& st);

// Loads the save file into the state at start. False when a file exists but
// cannot be opened or read: the start must stop then.
bool load_save_file(ServerState& st);

// Reads main_server.conf into st.config, printing its messages and
// warnings, and sends the configuration report when the file was read.
void read_conf(ServerState& st);

// The names of a home directory's listing that are this server's own
// leftover temporaries, in listing order: those of the save file's
// rewrites, of its ".old" copy's replacement, of the journal's and the
// registered gateways' rewrites and of the damaged copies kept beside the save file or its ".old" copy
// (all NAME.tmp. and 16 hex digits), and the user file's fixed temporary.
// save and users_temp are the base names of those two files.
std::vector<std::string> leftover_temporaries(const std::vector<std::string>& listing,
                                              const std::string& save,
                                              const std::string& users_temp);

// At start, before the save file is read and the name bound: removes the
// leftover temporaries of the home directory, saying so in one line each.
// Only a crash leaves them, and the user file's would refuse every password
// change.
void clear_leftover_temporaries(const ServerPaths& paths, const sys::Dir& home);

// The last component of a path: how the traces name a file.
std::string base_name(const std::string& path);

enum class FileRead { ok, missing, unreadable };
// The file name of the open directory dir, whole; unreadable leaves errno
// set to why.
FileRead read_whole_file(const sys::Dir& dir, const std::string& name, std::string& text);
