// copy_wait_test.cpp -- when a copy's latch wait counts the transferring
// gateway as gone, from the outcomes of its probes one after the other, and
// when its target has shown no growth for too long.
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

// A target being written while no report has come: the wait ends once it
// has shown no growth for the limit. Sizes that could not be told, or that
// stay the same, are no growth; the first size seen is. A size too large to
// state can't be watched: such a target is taken as moving.
TEST(CopyWait, ATargetThatStopsGrowingEndsTheWaitAfterTheLimit) {
  using copy_steps::GrowthWatch;
  using copy_steps::StoredSize;
  using std::chrono::seconds;
  const StoredSize none{}, large = StoredSize::over_limit();
  auto of = [](std::int64_t bytes) { return StoredSize::of(bytes); };
  struct Step {
    int at;  // seconds from the start of the wait
    StoredSize seen;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int stalled_at;  // the step's time at which the wait ends; -1: it does not
  } cases[] = {
      {"never told", {{2, none}, {4, none}, {6, none}}, 6},
      {"growing", {{2, of(0)}, {4, of(10)}, {6, of(20)}, {8, of(30)}, {10, of(40)}}, -1},
      {"stops growing", {{2, of(10)}, {4, of(20)}, {6, of(20)}, {8, of(20)}, {10, of(20)}}, 10},
      {"shrinks: no growth", {{2, of(20)}, {4, of(10)}, {6, of(10)}, {8, of(15)}}, 8},
      {"told only now and then",
       {{2, of(10)}, {4, none}, {6, of(30)}, {8, none}, {10, none}, {12, none}}, 12},
      {"appears late", {{2, none}, {4, of(0)}, {6, of(5)}, {8, of(5)}, {10, of(5)}, {12, of(5)}}, 12},
      {"empty throughout", {{2, of(0)}, {4, of(0)}, {6, of(0)}, {8, of(0)}}, 8},
      {"too large to state", {{2, of(100)}, {4, large}, {6, large}, {8, large}, {10, large}}, -1},
      {"too large, then not told", {{2, large}, {4, none}, {6, none}, {8, none}}, 8},
  };
  for (const auto& c : cases) {
    const auto start = GrowthWatch::Clock::time_point{};
    GrowthWatch watch(start);
    int stalled_at = -1;
    for (const Step& step : c.steps)
      if (watch.stalled(step.seen, start + seconds(step.at), seconds(6))) {
        stalled_at = step.at;
        break;
      }
    EXPECT_EQ(stalled_at, c.stalled_at) << c.what;
  }
}

// The bound on a target that shows no growth is on by default, long enough
// for an archive that stages a file before it sends; the overall limit is
// off.
TEST(CopyWait, LimitsFromTheEnvironment) {
  using std::chrono::seconds;
  struct Case {
    const char* limit;
    const char* stall;
    seconds overall, stalled;
  } cases[] = {
      {nullptr, nullptr, seconds(0), seconds(600)},
      {"30", "5", seconds(30), seconds(5)},
      {"0", "0", seconds(0), seconds(600)},
      {"abc", "5s", seconds(0), seconds(600)},
      {"-3", "100000000", seconds(0), seconds(600)},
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
