// ftp_address.cpp -- address lookup and the address texts of the FTP dialogue.
#include "ftp_address.h"

#include "ftp_codes.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cctype>

bool valid_dotted_ipv4(const std::string& text) {
  in_addr a{};
  // inet_pton takes exactly four decimal numbers, none above 255.
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

int getHostAddress(const std::string& text, in_addr& address) {
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
    return inet_pton(AF_INET, text.c_str(), &address) == 1 ? FTP_OK : FTP_BAD_ADDRESS;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || !found)
    return FTP_UNKNOWN_HOST;
  address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return FTP_OK;
}

namespace {

// Blanks, then one to three digits, then nothing else: a number 0-255.
bool read_byte(const std::string& text, int& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const std::size_t first = i;
  value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 255) return false;
  }
  return i > first && i == text.size();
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

  std::string host = list.substr(0, before);
  for (char& c : host)
    if (c == ',') c = '.';
  if (!valid_dotted_ipv4(host)) return FTP_PASSIVE_FAILED;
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
