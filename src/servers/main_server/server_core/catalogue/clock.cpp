// clock.cpp -- the system clock unless a test has set its own.
#include "clock.h"

#include <ctime>
#include <mutex>

namespace server_clock {
namespace {
std::mutex guard;
std::function<std::int64_t()> injected;
}  // namespace

std::int64_t now() {
  {
    std::lock_guard<std::mutex> g(guard);
    if (injected) return injected();
  }
  return static_cast<std::int64_t>(std::time(nullptr));
}

void set_for_tests(std::function<std::int64_t()> clock) {
  std::lock_guard<std::mutex> g(guard);
  injected = std::move(clock);
}

}  // namespace server_clock
