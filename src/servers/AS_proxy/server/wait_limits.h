// wait_limits.h -- how long vaultgate waits for its archive server, as the
// environment sets it.
#pragma once

#include "seconds_setting.h"

#include <chrono>
#include <string>
#include <vector>

struct WaitLimits {
  // A connect, a command's send, and each reply but a transfer's last.
  std::chrono::seconds reply{30};
  // A transfer's last reply, in its completion thread: longer than any
  // transfer that still moves takes, since the gateway sees none of its bytes.
  std::chrono::seconds transfer{86400};
};

inline constexpr SecondsSetting kReplySetting{"VAULTGATE_REPLY_TIMEOUT", std::chrono::seconds(30),
                                              std::chrono::seconds(3600)};
inline constexpr SecondsSetting kTransferSetting{
    "VAULTGATE_TRANSFER_TIMEOUT", std::chrono::seconds(86400), std::chrono::seconds(99999999)};

// Both limits from the environment; each bad value keeps its default and
// adds its warning to warnings.
WaitLimits wait_limits_from_environment(std::vector<std::string>& warnings);
