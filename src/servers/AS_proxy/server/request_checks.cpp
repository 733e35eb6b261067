// request_checks.cpp -- refusing names and addresses that would change what
// a command does on the archive server.
#include "request_checks.h"

#include "address.h"

// Refuses a name with a line end, a leading "/" or a ".." component, tested in that order; any
// other name, the empty one included, yields "".
std::string file_name_problem(const std::string& name) {
  if (name.find_first_of("\r\n") != std::string::npos)
    return "File name refused: it holds a line end";
  if (!name.empty() && name[0] == '/') return "File name refused: it starts with '/'";
  std::size_t start = 0;
  // Each pass compares one whole slash-separated component with "..", so "a/../b" is refused but
  // "a..b" and "..x" pass; a trailing slash leaves an empty last component, which passes.
  for (;;) {
    const std::size_t slash = name.find('/', start);
    if (name.compare(start, slash == std::string::npos ? std::string::npos : slash - start,
                     "..") == 0)
      return "File name refused: it has a '..' component";
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return "";
}

std::string address_problem(const std::string& address, unsigned port) {
  if (!sys::is_dotted_ipv4(address)) return "Address refused: not a dotted IPv4 address";
  // Port 0 and anything above 65535 are refused.
  if (port < 1 || port > 65535) return "Port refused: not 1-65535";
  return "";
}
