// ftp_password.cpp -- passwords for the daemons' user files.
#include "ftp_password.h"

#include "passwd.h"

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

}  // namespace bed
