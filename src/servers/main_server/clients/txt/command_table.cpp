// command_table.cpp -- the table itself, in the order of help and lookup.
#include "command_table.h"

const command_table kCommands[] = {
    {"register_user", 1, 0},    {"login", 1, 0},
    {"list_contents", 0, 1},    {"get_movie_info", 1, 2},
    {"play_movie", 1, 3},       {"request_movie", 3, 4},
    {"lock_movie", 3, 5},       {"unlock_movie", 1, 6},
    {"register_AS", 2, 7},      {"register_VFS", 3, 8},
    {"unregister_AS", 1, 9},    {"unregister_VFS", 1, 10},
    {"show_all_AS", 0, 11},     {"show_all_VFS", 0, 12},
    {"get_AS_info", 1, 13},     {"get_VFS_info", 1, 14},
    {"insert_movie", 3, 15},    {"remove_movie", 1, 16},
    {"transfer_file", 3, 17},   {"copy_file", 3, 18},
    {"change_dir", 1, 19},      {"create_dir", 1, 20},
    {"remove_dir", 2, 21},      {"rename_dir", 2, 22},
    {"cd", 1, 19},              {"dir", 0, 1},
    {"mkdir", 1, 20},           {"rmdir", 2, 21},
    {"mvdir", 2, 22},           {"play_movie_from", 2, 23},
    {"request_movie_on", 4, 24}, {"insert_movie_in", 2, 25},
    {"lock_movie_on", 4, 26},   {"unlock_movie_on", 2, 27},
    {"remove_file_from", 2, 28}, {"chown_dir", 2, 29},
    {"chmod_dir", 2, 30},       {"pwd", 0, 31},
    {"copy_movie", 3, 32},      {"cp", 3, 32},
    {"move_movie", 3, 33},      {"mv", 3, 33},
    {"chown_movie", 2, 34},     {"chmod_movie", 2, 35},
    {"cancel_request", 1, 36},  {"show_request_queue", 0, 37},
    {"chadm", 2, 38},           {"passwd", 1, 39},
    {"quit", 0, kActionQuit},   {"exit", 0, kActionQuit},
    {"help", 0, kActionHelp},   {nullptr, 0, 0},
};

const command_table* find_command(const std::string& word) {
  for (const command_table* c = kCommands; c->name; ++c)
    if (word == c->name) return c;
  return nullptr;
}

std::string help_text() {
  std::string s = "\nHere's the list of available commands:\n";
  for (const command_table* c = kCommands; c->name; ++c) s += std::string(c->name) + "\n";
  return s;
}
