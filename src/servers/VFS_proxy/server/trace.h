// trace.h -- trace lines of the gateway, each written with one call so that
// the lines of concurrent threads never mix within a line.
#pragma once

#include <string>

// Writes the line and a newline to standard output, then flushes.
void trace(const std::string& line);
// The same on standard error.
void trace_err(const std::string& line);
