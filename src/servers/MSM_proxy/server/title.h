// title.h -- the banner line that every servant operation writes first.
#pragma once

#include "trace.h"

#include <string>

inline void title(const std::string& operation) {
  trace("*********** " + operation + " **********");
}
