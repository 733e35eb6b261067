// copy_wait_test.cpp -- when a copy's latch wait counts the transferring
// gateway as gone, from the outcomes of its probes one after the other.
#include "copy_steps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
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

// A target whose start went unanswered: the wait ends once it has shown no
// growth for the limit. Sizes that could not be told, or that stay the
// same, are no growth; the first size seen is.
TEST(CopyWait, ATargetThatStopsGrowingEndsTheWaitAfterTheLimit) {
  using copy_steps::GrowthWatch;
  using std::chrono::seconds;
  using Seen = std::optional<std::int64_t>;
  struct Step {
    int at;  // seconds from the start of the wait
    Seen bytes;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int stalled_at;  // the step's time at which the wait ends; -1: it does not
  } cases[] = {
      {"never told", {{2, {}}, {4, {}}, {6, {}}}, 6},
      {"growing", {{2, 0}, {4, 10}, {6, 20}, {8, 30}, {10, 40}}, -1},
      {"stops growing", {{2, 10}, {4, 20}, {6, 20}, {8, 20}, {10, 20}}, 10},
      {"shrinks: no growth", {{2, 20}, {4, 10}, {6, 10}, {8, 15}}, 8},
      {"told only now and then", {{2, 10}, {4, {}}, {6, 30}, {8, {}}, {10, {}}, {12, {}}}, 12},
      {"appears late", {{2, {}}, {4, 0}, {6, 5}, {8, 5}, {10, 5}, {12, 5}}, 12},
  };
  for (const auto& c : cases) {
    const auto start = GrowthWatch::Clock::time_point{};
    GrowthWatch watch(start);
    int stalled_at = -1;
    for (const Step& step : c.steps)
      if (watch.stalled(step.bytes, start + seconds(step.at), seconds(6))) {
        stalled_at = step.at;
        break;
      }
    EXPECT_EQ(stalled_at, c.stalled_at) << c.what;
  }
}

// The bound on a target that shows no growth is on by default; the overall
// limit is not.
TEST(CopyWait, LimitsFromTheEnvironment) {
  using std::chrono::seconds;
  struct Case {
    const char* limit;
    const char* stall;
    seconds overall, stalled;
  } cases[] = {
      {nullptr, nullptr, seconds(0), seconds(120)},
      {"30", "5", seconds(30), seconds(5)},
      {"0", "0", seconds(0), seconds(120)},
      {"abc", "5s", seconds(0), seconds(120)},
      {"-3", "100000000", seconds(0), seconds(120)},
      {"99999999", "99999999", seconds(99999999), seconds(99999999)},
  };
  for (const auto& c : cases) {
    auto set = [](const char* name, const char* value) {
      value ? setenv(name, value, 1) : unsetenv(name);
    };
    set("KORU_COPY_LIMIT", c.limit);
    set("KORU_COPY_STALL", c.stall);
    const copy_steps::WaitLimits w = copy_steps::WaitLimits::from_environment();
    EXPECT_EQ(w.overall, c.overall) << (c.limit ? c.limit : "unset");
    EXPECT_EQ(w.stall, c.stalled) << (c.stall ? c.stall : "unset");
  }
  unsetenv("KORU_COPY_LIMIT");
  unsetenv("KORU_COPY_STALL");
}

}  // namespace
