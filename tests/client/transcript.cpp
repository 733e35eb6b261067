// transcript.cpp -- reading cases and matching their expected texts.
#include "transcript.h"

#include <cctype>
#include <sstream>
#include <vector>

// Lines before the first "@ " header belong to no section and are dropped. A name given twice
// keeps the text of its last section, and a header with nothing under it yields an empty string.
std::map<std::string, std::string> read_case(const std::string& text) {
  std::map<std::string, std::string> sections;
  std::istringstream in(text);
  std::string line, name, body;
  bool open = false;
  // Flushes the open section. The pop_back removes only the line end the loop added after the last
  // line, so lines "a" and "" give "a\n".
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

// A repeat is "{", one or more digits, "*", exactly one character, "}". So "a{3*b}c" gives "abbbc"
// and "{0*x}" gives nothing. Any other "{" is copied as it stands and the scan resumes just past
// it: "{x}{2*y}" gives "{x}yy".
std::string expand_repeats(const std::string& text) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = text.find('{', pos);
    if (open == std::string::npos) break;
    std::size_t p = open + 1;
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
    // p + 2 < size makes sure text[p + 2], the closing brace, exists before it is read.
    if (p > open + 1 && p + 2 < text.size() && text[p] == '*' && text[p + 2] == '}') {
      out += text.substr(pos, open - pos);
      out += std::string(std::stoul(text.substr(open + 1, p - open - 1)), text[p + 1]);
      pos = p + 3;
    } else {
      out += text.substr(pos, open + 1 - pos);
      pos = open + 1;
    }
  }
  return out + text.substr(pos);
}

// Names missing from values are left as written, braces included: with A=1, "${A}-${B}" gives
// "1-${B}". A "${" with no later "}" ends the scan, and the rest is copied unchanged.
std::string substitute(const std::string& text, const std::map<std::string, std::string>& values) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = text.find("${", pos);
    const std::size_t close = open == std::string::npos ? open : text.find('}', open);
    if (close == std::string::npos) break;
    const auto it = values.find(text.substr(open + 2, close - open - 2));
    out += text.substr(pos, open - pos);
    out += it == values.end() ? text.substr(open, close + 1 - open) : it->second;
    pos = close + 1;
  }
  return out + text.substr(pos);
}

namespace {

// Splits on every "\n": "a\nb\n" gives "a", "b" and "", and an empty text gives one empty line.
// That trailing empty line makes a missing final line end count as a difference.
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

// The expected line is cut at each "{...}". The first piece must start the actual line, middle
// pieces are found left to right after the previous one, and the last piece must end it. For
// "x{...}y", both "xy" and "xzzy" match. For "x{...}x" against "x", the size check stops the tail
// from reusing the prefix.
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

// Lines are compared by index. When one text has more lines, the first extra index is returned.
int first_mismatch(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> e = lines_of(expected), a = lines_of(actual);
  for (std::size_t k = 0; k < e.size() || k < a.size(); ++k) {
    if (k >= e.size() || k >= a.size() || !line_matches(e[k], a[k])) return static_cast<int>(k);
  }
  return -1;
}
