// wait_limits.cpp -- vaultgate's limits from the environment.
#include "wait_limits.h"

WaitLimits wait_limits_from_environment(std::vector<std::string>& warnings) {
  WaitLimits limits;
  std::string warning;
  // Each setting is read in turn, and its warning, when non-empty, is added before the next
  // setting is read.
  limits.reply = seconds_from_environment(kReplySetting, warning);
  if (!warning.empty()) warnings.push_back(warning);
  limits.transfer = seconds_from_environment(kTransferSetting, warning);
  if (!warning.empty()) warnings.push_back(warning);
  return limits;
}
