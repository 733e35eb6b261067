// traced_setting.h -- a whole-seconds setting of koru_server read from the
// environment, a value it cannot read said in the log, so that every reader
// of a setting meets a bad value the same way.
#pragma once

#include "seconds_setting.h"
#include "trace.h"

#include <chrono>
#include <string>

inline std::chrono::seconds traced_setting(const SecondsSetting& s) {
  std::string warning;
  const std::chrono::seconds value = seconds_from_environment(s, warning);
  if (!warning.empty()) trace(warning);
  return value;
}
