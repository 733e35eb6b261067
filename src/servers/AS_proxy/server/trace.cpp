// trace.cpp -- one trace line per stdio call.
#include "trace.h"

#include <cstdio>

void trace(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
