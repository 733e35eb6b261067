// ftp_password.cpp -- passwords for the daemons' user files, and SHA-512
// hashes for the main server's.
#include "ftp_password.h"

#include "passwd.h"

#include <crypt.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace bed {

FtpPassword fresh_ftp_password() {
  std::vector<unsigned char> bytes(16);
  if (!passwd::random_fill(bytes)) throw std::runtime_error("no randomness for a password");
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  FtpPassword p;
  for (unsigned char b : bytes) p.text += digits[b % 36];
  const auto hash = passwd::make_hash(p.text);
  if (!hash) throw std::runtime_error("cannot hash a password");
  p.hash = *hash;
  return p;
}

std::string sha512_hash(const std::string& password) {
  std::vector<unsigned char> bytes(16);
  if (!passwd::random_fill(bytes)) throw std::runtime_error("no randomness for a salt");
  static const char salt_chars[] =
      "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string setting = "$6$";
  for (unsigned char b : bytes) setting += salt_chars[b % 64];
  setting += '$';
  auto data = std::make_unique<crypt_data>();
  const char* result = crypt_r(password.c_str(), setting.c_str(), data.get());
  if (!result || std::string(result).rfind("$6$", 0) != 0)
    throw std::runtime_error("cannot make a SHA-512 hash");
  return result;
}

}  // namespace bed
