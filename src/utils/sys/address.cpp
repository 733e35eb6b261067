// address.cpp -- dotted IPv4 texts and getaddrinfo.
#include "address.h"

#include "error.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace sys {

bool parse_dotted_ipv4(std::string_view text, Ipv4& addr) {
  if (text.size() > kDottedIpv4Max) return false;
  Ipv4 value = 0;
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    const std::size_t first = at;
    unsigned number = 0;
    // At most three digits are taken per part, so number stays below 1000; with "1234.0.0.0" the
    // loop stops after 123, and the '.' test then finds '4' and refuses.
    while (at < text.size() && at - first < 3 && text[at] >= '0' && text[at] <= '9')
      number = number * 10 + static_cast<unsigned>(text[at++] - '0');
    const std::size_t digits = at - first;
    // "0" is a part but "01" is not; "256" reads whole and fails the range test.
    if (digits == 0 || number > 255 || (digits > 1 && text[first] == '0')) return false;
    value = (value << 8) | number;
  }
  // Bytes after the fourth part, such as a blank or a fifth part, refuse the whole text.
  if (at != text.size()) return false;
  addr = value;
  return true;
}

bool is_dotted_ipv4(std::string_view text) {
  Ipv4 ignored = 0;
  return parse_dotted_ipv4(text, ignored);
}

std::string dotted(Ipv4 addr) {
  return std::to_string(addr >> 24) + "." + std::to_string((addr >> 16) & 0xFF) + "." +
         std::to_string((addr >> 8) & 0xFF) + "." + std::to_string(addr & 0xFF);
}

Lookup lookup_ipv4(const std::string& host, Ipv4& addr, std::error_code& ec) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
  if (rc != 0) {
    // EAI_SYSTEM leaves its reason in errno; every other getaddrinfo code is kept in the
    // resolver's category.
    ec = rc == EAI_SYSTEM ? last_error() : std::error_code(rc, resolver_category());
    // The name exists but has no IPv4 address.
    if (rc == EAI_NODATA || rc == EAI_ADDRFAMILY) return Lookup::no_address;
    return Lookup::no_answer;
  }
  Lookup found = Lookup::no_address;
  for (const addrinfo* ai = result; ai; ai = ai->ai_next) {
    // The first IPv4 entry wins, turned to host byte order; later entries are not looked at.
    if (ai->ai_family == AF_INET && ai->ai_addr) {
      addr = ntohl(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr);
      found = Lookup::ok;
      break;
    }
  }
  ::freeaddrinfo(result);
  // A successful lookup that lists no IPv4 entry still reports EAI_NODATA, so ec always holds a
  // reason when the result is not ok.
  if (found != Lookup::ok) ec = std::error_code(EAI_NODATA, resolver_category());
  return found;
}

}  // namespace sys
