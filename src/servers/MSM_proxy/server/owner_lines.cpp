// owner_lines.cpp -- splitting the players-owners file's lines.
#include "owner_lines.h"

std::map<std::string, std::string> owners_of(const std::string& text) {
  std::map<std::string, std::string> owners;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line with no trailing newline is still read up to the end of the text.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // rfind splits at the last colon: the line "a:b:c" gives player "a:b" and owner "c". A line
    // with no colon is skipped.
    const std::size_t colon = line.rfind(':');
    // emplace leaves an existing key unchanged, so the first line for a player is the one that
    // counts.
    if (colon != std::string::npos) owners.emplace(line.substr(0, colon), line.substr(colon + 1));
    start = end + 1;
  }
  return owners;
}
