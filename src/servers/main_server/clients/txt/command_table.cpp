// command_table.cpp -- the lookup and the help text, both in table order.
#include "command_table.h"

// A linear scan up to the row with the null name. When two rows share a name, the earlier one
// wins.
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

std::string command_form(const command_table& command) {
  const std::string form = command.form;
  // An empty form adds no space: pwd gives "pwd", and remove_dir gives "remove_dir PATH 0|1".
  return std::string(command.name) + (form.empty() ? "" : " " + form);
}
