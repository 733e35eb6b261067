// trace.h -- trace lines on standard output (and error), each written whole
// with one call and flushed, so that the lines of concurrent threads never
// mix within a line.
#pragma once

#include <cstdio>
#include <string>

inline void trace_line(std::FILE* stream, const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

inline void trace(const std::string& line) { trace_line(stdout, line); }
inline void trace_err(const std::string& line) { trace_line(stderr, line); }
