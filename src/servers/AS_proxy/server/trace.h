// trace.h -- trace lines on standard output, each written whole in one call so
// that the transfer threads' lines never mix within a line.
#pragma once

#include <string>

void trace(const std::string& line);
