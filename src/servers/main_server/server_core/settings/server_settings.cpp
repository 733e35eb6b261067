// server_settings.cpp -- the settings in use, behind a mutex of their own.
#include "server_settings.h"

#include <cstdlib>
#include <mutex>

namespace {

// A leaf: held only to copy the settings in or out.
std::mutex& settings_mutex() {
  static std::mutex m;
  return m;
}

Settings& in_use() {
  static Settings s = default_settings();
  return s;
}

}  // namespace

SettingsRead settings_from_environment() {
  return read_settings([](const char* name) -> const char* { return std::getenv(name); });
}

Settings server_settings() {
  std::lock_guard<std::mutex> g(settings_mutex());
  return in_use();
}

void use_server_settings(Settings s) {
  std::lock_guard<std::mutex> g(settings_mutex());
  in_use() = std::move(s);
}
