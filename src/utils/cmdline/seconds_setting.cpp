// seconds_setting.cpp -- whole seconds from the environment.
#include "seconds_setting.h"

#include <cstdlib>

std::chrono::seconds read_seconds(const SecondsSetting& setting, const char* text,
                                  std::string& warning) {
  warning.clear();
  if (!text) return setting.fallback;
  long long value = 0;
  // An empty text starts out bad, so a variable set to "" gets the fallback and a warning rather
  // than zero.
  bool good = *text != '\0';
  for (const char* p = text; good && *p; ++p) {
    // Digits only: no sign, blank or exponent, and no overflow on the way.
    good = *p >= '0' && *p <= '9' && value <= setting.most.count();
    value = value * 10 + (*p - '0');
  }
  if (good && value >= setting.least.count() && value <= setting.most.count())
    return std::chrono::seconds(value);
  warning = std::string(setting.name) + " " + text + " is no number of seconds " +
            std::to_string(setting.least.count()) + "-" + std::to_string(setting.most.count()) +
            ": using " +
            std::to_string(setting.fallback.count());
  return setting.fallback;
}

std::chrono::seconds seconds_from_environment(const SecondsSetting& setting,
                                              std::string& warning) {
  // getenv gives null when the variable is unset; that is the one case that returns the fallback
  // without a warning.
  return read_seconds(setting, std::getenv(setting.name), warning);
}
