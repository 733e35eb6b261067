// trace.h -- trace lines on standard output (and error), each written whole
// with one call and flushed, so that the lines of concurrent threads never
// mix within a line.
#pragma once

#include <cstdio>
#include <string>

// The line with its carriage returns and line feeds written as \r and \n:
// a value that came from outside (a file name, say) stays inside its line
// and cannot forge trace lines of its own.
inline std::string one_line(const std::string& line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

inline void trace_line(std::FILE* stream, const std::string& line) {
  const std::string text = one_line(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

inline void trace(const std::string& line) { trace_line(stdout, line); }
inline void trace_err(const std::string& line) { trace_line(stderr, line); }
