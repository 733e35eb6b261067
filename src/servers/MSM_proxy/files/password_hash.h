// password_hash.h -- password hashes of the password file: verification of
// any hash the system's crypt knows, new hashes with a random salt.
#pragma once

#include <string>

namespace pgfiles {

// Passwords of this many bytes or more are refused.
constexpr size_t kMaxPasswordBytes = 512;

// True when password hashes to stored (old two-character-salt hashes too).
// A failed hash, or one starting with '*', never matches.
bool password_matches(const std::string& password, const std::string& stored);

// A new hash with the library's preferred method and a random salt. False
// (and out empty) when no random salt or hash can be had.
bool make_password_hash(const std::string& password, std::string& out);

}  // namespace pgfiles
