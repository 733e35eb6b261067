// ftp_address.cpp -- address lookup and the address texts of the FTP dialogue.
#include "ftp_address.h"

#include "address.h"
#include "ftp_codes.h"

#include <arpa/inet.h>

#include <cctype>

int getHostAddress(const std::string& text, in_addr& address, std::error_code* why) {
  sys::Ipv4 found = 0;
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
    if (!sys::parse_dotted_ipv4(text, found)) return FTP_BAD_ADDRESS;
  } else {
    std::error_code ec;
    if (sys::lookup_ipv4(text, found, ec) != sys::Lookup::ok) {
      if (why) *why = ec;
      return FTP_UNKNOWN_HOST;
    }
  }
  address.s_addr = htonl(found);
  return FTP_OK;
}

namespace {

// The most digits of one number of a passive reply.
constexpr std::size_t kByteDigitsMax = 3;

// Blanks, then one to three digits, then nothing else: a number 0-255.
bool read_byte(const std::string& text, int& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const std::size_t first = i;
  value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    if (i - first == kByteDigitsMax) return false;
    value = value * 10 + (text[i] - '0');
  }
  return i > first && i == text.size() && value <= 255;
}

}  // namespace

int parse_passive_reply(const std::string& final_line, ftpPassiveSocket& out) {
  const std::size_t open = final_line.find('(');
  if (open == std::string::npos) return FTP_PASSIVE_FAILED;
  const std::size_t close = final_line.find(')', open + 1);
  if (close == std::string::npos) return FTP_PASSIVE_FAILED;
  const std::string list = final_line.substr(open + 1, close - open - 1);

  const std::size_t last = list.rfind(',');
  if (last == std::string::npos || last == 0) return FTP_PASSIVE_FAILED;
  const std::size_t before = list.rfind(',', last - 1);
  if (before == std::string::npos) return FTP_PASSIVE_FAILED;
  int p1 = 0, p2 = 0;
  if (!read_byte(list.substr(before + 1, last - before - 1), p1)) return FTP_PASSIVE_FAILED;
  // Trailing blanks after the last number are allowed.
  std::string tail = list.substr(last + 1);
  while (!tail.empty() && tail.back() == ' ') tail.pop_back();
  if (!read_byte(tail, p2)) return FTP_PASSIVE_FAILED;

  // The host's own bytes decide: a NUL or junk inside is no address.
  std::string host = list.substr(0, before);
  for (char& c : host)
    if (c == ',') c = '.';
  if (!sys::is_dotted_ipv4(host)) return FTP_PASSIVE_FAILED;
  out.host = host;
  out.port = p1 * 256 + p2;
  return FTP_OK;
}

std::string port_command(const std::string& dotted, unsigned port) {
  std::string host = dotted;
  for (char& c : host)
    if (c == '.') c = ',';
  return "PORT " + host + "," + std::to_string(port / 256) + "," + std::to_string(port % 256);
}
