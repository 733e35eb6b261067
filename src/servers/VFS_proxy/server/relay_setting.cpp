// relay_setting.cpp -- the relay's limits for the process.
#include "relay_setting.h"

#include <mutex>

namespace {
// Guards g_limits. relay_limits returns a copy under this lock, so no thread reads a half-written
// set.
std::mutex g_mutex;
RelayLimits g_limits;
}  // namespace

RelayLimits relay_limits_from_environment(std::string& warning) {
  RelayLimits limits;
  // One environment value sets both connect and idle; accept_window and silence keep their
  // defaults.
  limits.connect = limits.idle = seconds_from_environment(kRelayTimeout, warning);
  return limits;
}

void set_relay_limits(const RelayLimits& limits) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_limits = limits;
}

RelayLimits relay_limits() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_limits;
}
