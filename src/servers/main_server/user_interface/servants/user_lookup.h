// user_lookup.h -- the user file read once for an operation that turns user
// ids into names and back, and its rewrite, both in the server's home.
#pragma once

#include "atomic_file.h"
#include "server_state.h"
#include "user_file.h"

#include <optional>
#include <string>

// The text of user_data_file; nothing when it cannot be read.
std::optional<std::string> read_user_file(const ServerState& st);

// The user file's rewrite: its fixed temporary created exclusively with
// mode 0600 (created() says whether that worked), then put in place as
// every atomic rewrite is.
atomic_file::Rewrite user_file_rewrite(const ServerState& st);

// The reason every operation gives when the user file cannot be read.
constexpr const char* kNoUserFile = "Can't open user data file!";
