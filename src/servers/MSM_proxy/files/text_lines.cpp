// text_lines.cpp -- line splitting and name checks for playgate's files.
#include "text_lines.h"

namespace pgfiles {

std::vector<std::string> split_lines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The loop ends at the end of content, so a closing '\n' adds no empty line. "a\nb\n" gives
  // {"a","b"}, while "a\n\nb" gives {"a","","b"}.
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    lines.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    // A line end follows each line, so joining the lines of "a" gives "a\n". An empty vector gives
    // "".
    out += line;
    out += '\n';
  }
  return out;
}

std::string append_line(const std::string& content, const std::string& line) {
  std::string out = content;
  // The line end goes in only when needed: "a" with "b" gives "a\nb\n", "a\n" with "b" also gives
  // "a\nb\n", and "" with "b" gives "b\n".
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += line;
  out += '\n';
  return out;
}

bool begins_with_entry(const std::string& line, const std::string& name) {
  // The size test keeps line[name.size()] in range. With name "bob", "bob:x" matches, while
  // "bobby:x" and "bob" do not.
  return line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
         line[name.size()] == ':';
}

std::string line_end_problem(const std::string& text, const std::string& what) {
  // '\r' and '\n' both count as line ends.
  if (text.find_first_of("\r\n") != std::string::npos) return what + " holds a line end";
  return std::string();
}

std::string user_name_problem(const std::string& name) {
  if (name.empty()) return "Bad user name: it is empty";
  if (name.find_first_of("\r\n") != std::string::npos) return "Bad user name: it holds a line end";
  // A name is matched up to ':' (see begins_with_entry), so a name holding ':' could not be found
  // again.
  if (name.find(':') != std::string::npos) return "Bad user name: it holds ':'";
  return std::string();
}

}  // namespace pgfiles
