// address.h -- IPv4 address texts and host-name lookup.
#pragma once

#include "socket.h"

#include <string>
#include <string_view>
#include <system_error>

namespace sys {

// The longest dotted IPv4 text: "255.255.255.255".
inline constexpr std::size_t kDottedIpv4Max = 15;

// Reads a dotted IPv4 address from the text's own bytes, all of them: four
// numbers 0-255 of one to three digits without leading zeros, three dots,
// at most kDottedIpv4Max bytes, nothing else (no blank, no NUL).
bool parse_dotted_ipv4(std::string_view text, Ipv4& addr);
bool is_dotted_ipv4(std::string_view text);

// "a.b.c.d" for an address.
std::string dotted(Ipv4 addr);

enum class Lookup {
  ok,
  no_answer,   // the resolver knows no such name, or could not be asked (ec)
  no_address,  // the name exists but has no IPv4 address
};
// The first IPv4 address of a host name or dotted address. Safe to call from
// several threads at once. ec is in resolver_category() or the system's.
Lookup lookup_ipv4(const std::string& host, Ipv4& addr, std::error_code& ec);

}  // namespace sys
