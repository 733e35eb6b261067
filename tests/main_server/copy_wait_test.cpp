// copy_wait_test.cpp -- when a copy's latch wait counts the transferring
// gateway as gone, from the outcomes of its probes one after the other.
#include "copy_steps.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using copy_steps::Probe;

// The probe (counted from 1) after which the gateway counts as gone; 0 when
// it never does.
int gone_after(const std::vector<Probe>& probes, int limit) {
  int silent = 0;
  for (std::size_t k = 0; k < probes.size(); ++k)
    if (copy_steps::counts_as_gone(probes[k], silent, limit)) return static_cast<int>(k) + 1;
  return 0;
}

TEST(CopyWait, ATimedOutProbeCountsAsGoneOnlyWhenItRepeats) {
  const Probe P = Probe::present, G = Probe::gone, S = Probe::silent, U = Probe::unclear;
  struct Case {
    const char* what;
    std::vector<Probe> probes;
    int limit;
    int gone_after;
  } cases[] = {
      {"a gateway that answers", {P, P, P, P}, 3, 0},
      {"a gateway that is gone", {P, G}, 3, 2},
      {"stopped: three time-outs in a row", {P, S, S, S, S}, 3, 4},
      {"an answer ends the row", {S, S, P, S, S, P, S, S}, 3, 0},
      {"another failure ends the row", {S, S, U, S, S, U}, 3, 0},
      {"gone in the middle of a row", {S, G}, 3, 2},
      {"a row after an answer", {S, S, P, S, S, S}, 3, 6},
      {"a limit of one", {P, S}, 1, 2},
      {"unclear failures never count", {U, U, U, U, U}, 3, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(gone_after(c.probes, c.limit), c.gone_after) << c.what;
}

}  // namespace
