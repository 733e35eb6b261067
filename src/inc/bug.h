// bug.h -- invariants of our own that stay checked in release builds: a
// broken one is a bug of ours (never the world misbehaving), so it is traced
// with its place and the process aborts.
#pragma once

#include "trace.h"

#include <cstdlib>
#include <string>

[[noreturn]] inline void bug_at(const char* what, const char* file, int line) {
  trace_err(std::string("bug: ") + what + " (" + file + ":" + std::to_string(line) + ")");
  std::abort();
}

// Traces the text and aborts.
#define KORU_BUG(what) bug_at((what), __FILE__, __LINE__)
// Aborts through KORU_BUG when the condition does not hold, in every build.
#define KORU_INVARIANT(condition) \
  ((condition) ? static_cast<void>(0) : bug_at("invariant failed: " #condition, __FILE__, __LINE__))
