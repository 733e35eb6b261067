// ftp_address.h -- host texts, passive replies and PORT arguments.
#pragma once

#include <netinet/in.h>

#include <string>
#include <system_error>

// A text starting with a digit is read as a dotted IPv4 address
// (FTP_BAD_ADDRESS when it is none); any other text is looked up as a host
// name (FTP_UNKNOWN_HOST when unknown) and its first address is taken.
// why, when given, receives the resolver's reason for FTP_UNKNOWN_HOST.
int getHostAddress(const std::string& text, in_addr& address, std::error_code* why = nullptr);

// A passive address as announced in a reply to PASV.
struct ftpPassiveSocket {
  int port = 0;
  std::string host;  // dotted IPv4, at most 15 characters
};

// Reads "(h1,h2,h3,h4,p1,p2)" out of a reply line: 0, or FTP_PASSIVE_FAILED
// when the parentheses, the numbers or a usable address are missing. Each
// port number is one to three digits after optional blanks; the host is
// checked on its own bytes (dotted IPv4, at most 15), so a NUL or junk
// inside it is refused.
int parse_passive_reply(const std::string& final_line, ftpPassiveSocket& out);

// "PORT h1,h2,h3,h4,p1,p2" for a dotted address and a port.
std::string port_command(const std::string& dotted, unsigned port);
