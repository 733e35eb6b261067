// user_lookup.cpp -- reading and rewriting user_data_file in the home.
#include "user_lookup.h"

#include "state_files.h"

// The file is read by its base name in the opened home directory rather than by its full path. Any
// result other than FileRead::ok gives nothing.
std::optional<std::string> read_user_file(const ServerState& st) {
  std::string text;
  if (read_whole_file(st.home, base_name(st.paths.users), text) != FileRead::ok)
    return std::nullopt;
  return text;
}

// The temporary is named by its base name in the same home directory as the user file it replaces.
atomic_file::Rewrite user_file_rewrite(const ServerState& st) {
  atomic_file::Options o;
  o.mode = 0600;
  o.temporary = base_name(st.paths.users_temp);
  return atomic_file::Rewrite(st.home.fd(), base_name(st.paths.users), o);
}
