// trace.cpp -- whole-line writes to standard output and error.
#include "trace.h"

#include <cstdio>

namespace {
void write_line(std::FILE* f, const std::string& line) {
  std::string text = line;
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}
}  // namespace

void trace(const std::string& line) { write_line(stdout, line); }
void trace_err(const std::string& line) { write_line(stderr, line); }
