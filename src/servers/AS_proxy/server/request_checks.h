// request_checks.h -- what a caller's file name, address and port must be
// before they go into an FTP command line.
#pragma once

#include <string>

// The code of an AS_proxy_exception for a request refused before any
// connection was opened.
inline constexpr short kRequestRefused = -13;

// Why a file name cannot be sent (a CR or LF, a ".." component, a leading
// "/"), or empty when it can.
std::string file_name_problem(const std::string& name);

// Why an address and port cannot go into PORT (not dotted IPv4, port 0),
// or empty when they can.
std::string address_problem(const std::string& address, unsigned port);
