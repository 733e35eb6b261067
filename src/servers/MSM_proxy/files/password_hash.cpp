// password_hash.cpp -- crypt_r verification and crypt_gensalt_rn hashes.
#include "password_hash.h"

#include <cerrno>
#include <crypt.h>
#include <cstring>
#include <memory>
#include <sys/random.h>

namespace pgfiles {

namespace {

// crypt_data is large (tens of kilobytes): never on the stack.
std::string crypt_text(const std::string& password, const char* setting) {
  // crypt_r needs its crypt_data zeroed before first use. The result points into data, so it is
  // copied into a std::string before data is freed.
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* hashed = crypt_r(password.c_str(), setting, data.get());
  // A null result, an empty one, or one starting with '*' is taken as a failure and gives an empty
  // string.
  if (hashed == nullptr || hashed[0] == '*' || hashed[0] == '\0') return std::string();
  return hashed;
}

}  // namespace

bool password_matches(const std::string& password, const std::string& stored) {
  if (password.size() >= kMaxPasswordBytes || password.find('\0') != std::string::npos)
    return false;
  // An empty stored entry, or one starting with '*', never matches.
  if (stored.empty() || stored[0] == '*') return false;
  // The stored hash is passed as the setting, so crypt_r reuses its method and salt; equal output
  // means the same password.
  std::string hashed = crypt_text(password, stored.c_str());
  return !hashed.empty() && hashed == stored;
}

bool make_password_hash(const std::string& password, std::string& out) {
  out.clear();
  if (password.size() >= kMaxPasswordBytes || password.find('\0') != std::string::npos)
    return false;
  char random[32];
  size_t got = 0;
  // Loops until all 32 random bytes are in, retrying on EINTR and after short reads; any other
  // error, or a read of zero bytes, fails.
  while (got < sizeof random) {
    ssize_t n = getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // A null prefix and a count of 0 let the library choose its default method and cost.
  if (crypt_gensalt_rn(nullptr, 0, random, sizeof random, setting, sizeof setting) == nullptr)
    return false;
  out = crypt_text(password, setting);
  return !out.empty();
}

}  // namespace pgfiles
