// clock.h -- the main server's notion of now, in seconds since the Unix
// epoch; tests put a clock of their own in its place.
#pragma once

#include <cstdint>
#include <functional>

namespace server_clock {

std::int64_t now();

// Replaces the clock (an empty function puts the system clock back).
void set_for_tests(std::function<std::int64_t()> clock);

}  // namespace server_clock
