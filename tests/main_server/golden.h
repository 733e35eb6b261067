// golden.h -- the main server's trace lines compared with the golden traces
// in traces/: values that change from run to run masked by name, and an
// actual trace that differs from its golden written beside it as
// NAME.actual, for a reviewer to diff.
#pragma once

#include "bed.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace golden {

using Lines = std::vector<std::string>;
using Masks = std::vector<std::pair<std::string, std::string>>;  // value, its name

inline Lines lines_of(const std::string& text) {
  Lines out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline std::string text_of(const Lines& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Each run-dependent value replaced by its name; every other byte stays.
inline std::string masked(std::string text, const Masks& masks) {
  for (const auto& [value, name] : masks) {
    if (value.empty()) continue;
    for (auto at = text.find(value); at != std::string::npos;
         at = text.find(value, at + name.size()))
      text.replace(at, value.size(), name);
  }
  return text;
}

// The rest of every line that begins with one of prefixes replaced by name
// (a time the clock gave, say).
inline std::string masked_rest(const std::string& text, const Lines& prefixes,
                               const std::string& name) {
  std::string out;
  for (const auto& l : lines_of(text)) {
    std::string line = l;
    for (const auto& p : prefixes)
      if (line.rfind(p, 0) == 0) {
        line = p + name;
        break;
      }
    out += line + "\n";
  }
  return out;
}

// The lines written after from, from the first that begins with start to
// the nth after it that begins with end, both kept; none while either is
// missing.
inline Lines between(const std::string& out, std::size_t from, const std::string& start,
                     const std::string& end, std::size_t nth = 1) {
  Lines picked;
  std::size_t ends = 0;
  for (const auto& l : lines_of(out.substr(std::min(from, out.size())))) {
    if (picked.empty() && l.rfind(start, 0) != 0) continue;
    picked.push_back(l);
    if (picked.size() > 1 && l.rfind(end, 0) == 0 && ++ends == nth) return picked;
  }
  return {};
}

inline std::string traces_dir() { return bed::source_dir() + "/tests/main_server/traces/"; }

// Compares with the golden; a difference leaves the actual trace beside it.
inline void expect_golden(const std::string& name, const std::string& actual) {
  const std::string golden = traces_dir() + name + ".txt";
  const std::string beside = traces_dir() + name + ".actual";
  const std::string expected =
      ::access(golden.c_str(), R_OK) == 0 ? bed::read_file(golden) : "<no golden>\n";
  if (expected == actual) {
    ::unlink(beside.c_str());
    return;
  }
  bed::write_file(beside, actual);
  ADD_FAILURE() << name << ": the trace differs from its golden: diff " << golden << " " << beside
                << "\n--- actual\n"
                << actual << "---";
}

}  // namespace golden
