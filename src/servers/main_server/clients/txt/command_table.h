// command_table.h -- the client's command words, how many argument words
// each reads, and the action each runs.
#pragma once

#include <string>

struct command_table {
  const char* name;  // null in the entry that ends the table
  int arg_count;     // 0 to 4
  int command_id;    // an action; several words share one
};

// Actions that make no call of their own.
constexpr int kActionPlay = 3;
constexpr int kActionPlayFrom = 23;
constexpr int kActionNone = 33;
constexpr int kActionQuit = 99;
constexpr int kActionHelp = 100;

// The table in its fixed order, ended by a null name.
extern const command_table kCommands[];

// The first entry whose name equals the word byte for byte; null when none.
const command_table* find_command(const std::string& word);

// "\n" "Here's the list of available commands:" "\n", then each name on a line.
std::string help_text();
