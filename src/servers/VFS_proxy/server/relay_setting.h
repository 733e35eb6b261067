// relay_setting.h -- how long this process's upload relays wait for their
// two sides, as the environment sets it.
#pragma once

#include "relay.h"
#include "seconds_setting.h"

#include <string>

// A connect to the data port, a byte from the sender, a byte taken by the
// data port: each may wait this long.
inline constexpr SecondsSetting kRelayTimeout{"FILEGATE_RELAY_TIMEOUT", std::chrono::seconds(60),
                                              std::chrono::seconds(3600)};

// The relay's limits with kRelayTimeout from the environment; a bad value
// keeps the default and sets warning.
RelayLimits relay_limits_from_environment(std::string& warning);

// The limits every later upload thread relays with; read by every thread.
void set_relay_limits(const RelayLimits& limits);
RelayLimits relay_limits();
