// passwd.cpp -- password hashes through libcrypt's reentrant calls.
#include "passwd.h"

#include <crypt.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace passwd {

namespace {

// crypt_data is 32 KiB: on the heap, zeroed as crypt_r asks.
std::unique_ptr<crypt_data> new_crypt_data() {
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  return data;
}

// A zero byte is refused because c_str() would end the password there, so "ab\0c" would hash and
// verify as "ab".
bool usable(const std::string& password) {
  return !too_long(password) && password.find('\0') == std::string::npos;
}

// Compares without stopping at the first difference.
bool same_bytes(const std::string& a, const std::string& b) {
  // Only a length difference returns early; for equal lengths every byte is compared, so the time
  // does not show where the first difference lies.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t k = 0; k < a.size(); ++k)
    diff |= static_cast<unsigned char>(a[k] ^ b[k]);
  return diff == 0;
}

}  // namespace

bool verify(const std::string& password, const std::string& stored,
            const std::string& no_password_marker) {
  if (!usable(password)) return false;
  // The marker is tested before the empty-stored test, and an empty marker skips this case, so an
  // empty stored value never lets the empty password in.
  if (!no_password_marker.empty() && stored == no_password_marker) return password.empty();
  if (stored.empty() || stored.find('\0') != std::string::npos) return false;
  auto data = new_crypt_data();
  const char* result = crypt_r(password.c_str(), stored.c_str(), data.get());
  // A null result or one starting with '*' is crypt_r's failure form; it is refused outright
  // rather than compared with stored.
  if (!result || result[0] == '*') return false;
  return same_bytes(result, stored);
}

std::optional<std::string> make_hash(const std::string& password) {
  if (!usable(password)) return std::nullopt;
  // Sixteen random bytes feed crypt_gensalt_rn; the null prefix and count 0 leave the method and
  // its cost to the library.
  std::vector<unsigned char> salt_bytes(16);
  if (!random_fill(salt_bytes)) return std::nullopt;
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn(nullptr, 0, reinterpret_cast<const char*>(salt_bytes.data()),
                        static_cast<int>(salt_bytes.size()), setting, sizeof setting))
    return std::nullopt;
  auto data = new_crypt_data();
  const char* result = crypt_r(password.c_str(), setting, data.get());
  if (!result || result[0] == '*') return std::nullopt;
  return std::string(result);
}

bool random_fill(std::vector<unsigned char>& out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked, so each pass continues from done; EINTR
    // retries, and any other error fails the whole fill.
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<std::uint32_t> random_u32() {
  std::vector<unsigned char> bytes(4);
  if (!random_fill(bytes)) return std::nullopt;
  // Little-endian: bytes[0] becomes the lowest eight bits.
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace passwd
