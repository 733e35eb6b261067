// file_checks.h -- what the main server's tests read back: a stored file's
// bytes and how often a line stands in a log.
#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

namespace ms {

// The file's bytes, or "<none>" when there is no such file.
inline std::string file_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<none>";
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

// How often needle stands in text, overlaps included.
inline std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace ms
