// seconds_setting.h -- settings given in the environment as whole seconds,
// read alike by every program: a bad value keeps the default, with a warning.
#pragma once

#include <chrono>
#include <string>

struct SecondsSetting {
  const char* name;               // the environment variable
  std::chrono::seconds fallback;  // when it is unset or bad
  std::chrono::seconds most;      // the largest value taken
  std::chrono::seconds least{1};  // the smallest
};

// text read for setting: a whole number of seconds from least to most. Null
// (unset) gives the fallback; any other text gives the fallback and the
// warning "NAME TEXT is no number of seconds LEAST-MOST: using FALLBACK".
std::chrono::seconds read_seconds(const SecondsSetting& setting, const char* text,
                                  std::string& warning);

// read_seconds of the variable's value in this process's environment.
std::chrono::seconds seconds_from_environment(const SecondsSetting& setting,
                                              std::string& warning);
