// command_table.h -- the client's command words: how many argument words
// each reads, and the handler that runs it.
#pragma once

#include <string>
#include <vector>

struct ClientSession;

// Runs one command with the argument words its row asked for; command is
// the word typed, for the messages that refuse an argument before any call.
using command_handler = void (*)(ClientSession& session, const std::string& command,
                                 const std::vector<std::string>& args);

struct command_table {
  const char* name;  // null in the entry that ends the table
  int arg_count;     // 0 to 4
  int command_id;    // the action's number; the words that share a handler share it
  command_handler handler;
  const char* form;  // its argument words as a user types them, "" for none
};

// Numbers of the actions that call no server.
constexpr int kActionQuit = 99;
constexpr int kActionHelp = 100;

// The table in its fixed order, ended by a null name. It is defined next to
// the handlers its rows name (commands.cpp).
extern const command_table kCommands[];

// The first entry whose name equals the word byte for byte; null when none.
const command_table* find_command(const std::string& word);

// "\n" "Here's the list of available commands:" "\n", then each name on a line.
std::string help_text();

// The command word followed by its argument forms: "request_movie PATH HH:MM:SS DD/MM/YYYY".
std::string command_form(const command_table& command);
