// transcript.cpp -- reading cases and matching their expected texts.
#include "transcript.h"

#include <regex>
#include <sstream>
#include <vector>

std::map<std::string, std::string> read_case(const std::string& text) {
  std::map<std::string, std::string> sections;
  std::istringstream in(text);
  std::string line, name, body;
  bool open = false;
  auto close = [&] {
    if (!open) return;
    if (!body.empty()) body.pop_back();
    sections[name] = body;
  };
  while (std::getline(in, line)) {
    if (line.rfind("@ ", 0) == 0) {
      close();
      name = line.substr(2);
      body.clear();
      open = true;
    } else if (open) {
      body += line + "\n";
    }
  }
  close();
  return sections;
}

std::string expand_repeats(const std::string& text) {
  static const std::regex repeat(R"(\{(\d+)\*(.)\})");
  std::string out;
  auto begin = std::sregex_iterator(text.begin(), text.end(), repeat);
  std::size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    out += text.substr(last, static_cast<std::size_t>(it->position()) - last);
    out += std::string(std::stoul((*it)[1].str()), (*it)[2].str()[0]);
    last = static_cast<std::size_t>(it->position() + it->length());
  }
  return out + text.substr(last);
}

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

bool line_matches(const std::string& expected, const std::string& actual) {
  const std::string wild = "{...}";
  std::vector<std::string> pieces;
  std::size_t start = 0, at;
  while ((at = expected.find(wild, start)) != std::string::npos) {
    pieces.push_back(expected.substr(start, at - start));
    start = at + wild.size();
  }
  pieces.push_back(expected.substr(start));
  if (pieces.size() == 1) return expected == actual;
  if (actual.compare(0, pieces.front().size(), pieces.front()) != 0) return false;
  std::size_t pos = pieces.front().size();
  for (std::size_t k = 1; k + 1 < pieces.size(); ++k) {
    const std::size_t found = actual.find(pieces[k], pos);
    if (found == std::string::npos) return false;
    pos = found + pieces[k].size();
  }
  const std::string& tail = pieces.back();
  return actual.size() >= pos + tail.size() &&
         actual.compare(actual.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int first_mismatch(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> e = lines_of(expected), a = lines_of(actual);
  for (std::size_t k = 0; k < e.size() || k < a.size(); ++k) {
    if (k >= e.size() || k >= a.size() || !line_matches(e[k], a[k])) return static_cast<int>(k);
  }
  return -1;
}
