// user_lookup.cpp -- reading user_data_file.
#include "user_lookup.h"

#include "state_files.h"

std::optional<std::string> read_user_file(const ServerState& st) {
  std::string text;
  // Missing and unreadable files both give nullopt, so callers can't tell them apart.
  if (read_whole_file(st.paths.users, text) != FileRead::ok) return std::nullopt;
  return text;
}
