// passwd.h -- password hashes: checking a password against a stored hash,
// making new hashes with a random salt, and random numbers from the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace passwd {

// Passwords of this many bytes or more are refused before any hashing: the
// hash functions are slow on long input and nothing needs more.
constexpr std::size_t max_password_bytes = 512;

inline bool too_long(const std::string& password) {
  return password.size() >= max_password_bytes;
}

// True when password matches the stored hash. Any hash crypt_r reads works,
// the old two-character-salt form included. When no_password_marker is not
// empty and stored equals it, only the empty password matches. A stored
// value that makes crypt_r fail (its result starts with '*'), a password that
// is too long or holds a zero byte never match.
bool verify(const std::string& password, const std::string& stored,
            const std::string& no_password_marker = std::string());

// A new hash of password with the library's preferred method and a fresh
// random salt; nothing when no random salt or no hash can be had, or the
// password is too long or holds a zero byte.
std::optional<std::string> make_hash(const std::string& password);

// Fills out with random bytes from getrandom; false when the kernel cannot
// give them (there is no weaker fallback).
bool random_fill(std::vector<unsigned char>& out);

// A random 32-bit number, or nothing as random_fill.
std::optional<std::uint32_t> random_u32();

}  // namespace passwd
