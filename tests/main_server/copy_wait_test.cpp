// copy_wait_test.cpp -- when a copy's latch wait counts the transferring
// gateway as gone, from the outcomes of its probes one after the other,
// when its target has shown no growth for too long, and how often it looks.
#include "copy_steps.h"
#include "settings_table.h"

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
// is known to have shown no growth for the limit. Only sizes tell growth
// (the first seen is growth), and a plain "not there" tells that there is
// none; a look without a size (a busy title, a failed question) tells
// nothing, and the next look that tells is judged against the last growth
// seen. A size too large to state can't be watched: such a target is taken
// as moving.
TEST(CopyWait, OnlyALookThatTellsASizeTellsGrowth) {
  using copy_steps::GrowthWatch;
  using copy_steps::StoredSize;
  using copy_steps::TargetLook;
  using copy_steps::Written;
  using std::chrono::seconds;
  const TargetLook none{}, absent{Written::absent, {}, ""},
      busy{Written::unclear, {}, "Error: 9: cmTitleStat: TITLE BUSY"},
      no_size{Written::there, {}, ""}, large{Written::there, StoredSize::over_limit(), ""};
  auto of = [](std::int64_t bytes) {
    return TargetLook{Written::there, StoredSize::of(bytes), ""};
  };
  struct Step {
    int at;  // seconds from the start of the wait
    TargetLook seen;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int stalled_at;  // the step's time at which the wait ends; -1: it does not
  } cases[] = {
      {"never told", {{2, none}, {4, none}, {6, none}, {8, none}, {20, none}}, -1},
      {"busy throughout", {{2, busy}, {4, busy}, {6, busy}, {8, busy}, {20, busy}}, -1},
      {"answered without a size", {{2, no_size}, {4, no_size}, {6, no_size}, {20, no_size}}, -1},
      {"growing", {{2, of(0)}, {4, of(10)}, {6, of(20)}, {8, of(30)}, {10, of(40)}}, -1},
      {"stops growing", {{2, of(10)}, {4, of(20)}, {6, of(20)}, {8, of(20)}, {10, of(20)}}, 10},
      {"shrinks: no growth", {{2, of(20)}, {4, of(10)}, {6, of(10)}, {8, of(15)}}, 8},
      {"busy while it grows",
       {{2, of(10)}, {4, busy}, {6, of(30)}, {8, busy}, {10, busy}, {12, busy}, {14, of(40)}}, -1},
      {"the same size on either side of looks that told nothing",
       {{2, of(10)}, {4, busy}, {6, none}, {8, busy}, {10, of(10)}}, 10},
      {"appears late",
       {{2, none}, {4, of(0)}, {6, of(5)}, {8, of(5)}, {10, of(5)}, {12, of(5)}}, 12},
      {"empty throughout", {{2, of(0)}, {4, of(0)}, {6, of(0)}, {8, of(0)}}, 8},
      {"never there", {{2, absent}, {4, absent}, {6, absent}, {8, absent}}, 6},
      {"gone after it grew", {{2, of(5)}, {4, absent}, {6, absent}, {8, absent}}, 8},
      {"too large to state", {{2, of(100)}, {4, large}, {6, large}, {8, large}, {10, large}}, -1},
      {"too large, then not told", {{2, large}, {4, none}, {6, busy}, {8, none}, {20, none}}, -1},
  };
  // held: the transfer holds its target open, and its looks are taken so.
  auto stalled_at = [](const std::vector<Step>& steps, bool held) {
    const auto start = GrowthWatch::Clock::time_point{};
    GrowthWatch watch(start);
    for (const Step& step : steps)
      if (watch.stalled(held ? copy_steps::held_open(step.seen) : step.seen,
                        start + seconds(step.at), seconds(6)))
        return step.at;
    return -1;
  };
  for (const auto& c : cases) EXPECT_EQ(stalled_at(c.steps, false), c.stalled_at) << c.what;
  // A target held open is there: "no such title" (a content manager that
  // makes a title known once its session is closed) tells nothing, as no
  // size does; a size still does.
  const Case held[] = {
      {"never told there", {{2, absent}, {4, absent}, {6, absent}, {8, absent}, {20, absent}}, -1},
      {"not told there while it grows",
       {{2, of(10)}, {4, absent}, {6, absent}, {8, absent}, {10, of(30)}, {14, of(40)}}, -1},
      {"the same size on either side of looks that said no such title",
       {{2, of(10)}, {4, absent}, {6, absent}, {8, of(10)}}, 8},
      {"stops growing", {{2, of(10)}, {4, of(20)}, {6, of(20)}, {8, of(20)}, {10, of(20)}}, 10},
  };
  for (const auto& c : held) EXPECT_EQ(stalled_at(c.steps, true), c.stalled_at) << "held: " << c.what;
}

// Each look at an archive is an FTP session of its own: a wait looks at its
// target a tenth of the stall bound apart, at most 30 s and at least 2 s.
TEST(CopyWait, TheLooksArePacedByTheStallBound) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  struct Case {
    seconds stall;
    milliseconds pace;
  } cases[] = {
      {seconds(1), milliseconds(2000)},      {seconds(3), milliseconds(2000)},
      {seconds(20), milliseconds(2000)},     {seconds(25), milliseconds(2500)},
      {seconds(100), milliseconds(10000)},   {seconds(299), milliseconds(29900)},
      {seconds(300), milliseconds(30000)},   {seconds(600), milliseconds(30000)},
      {seconds(99999999), milliseconds(30000)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(copy_steps::look_pace(c.stall).count(), c.pace.count()) << c.stall.count() << " s";
  EXPECT_EQ(copy_steps::WaitLimits{}.look,
            copy_steps::look_pace(copy_steps::WaitLimits::kDefaultStall));
}

// A creating session's status tells the bytes come so far, unless it only
// gives back the size its create declared.
TEST(CopyWait, ASessionTellsItsBytesUnlessItEchoesTheDeclaredSize) {
  auto session = [](long high, long low) {
    vfs_CMSessionStatus s;
    s.flag = 88;
    s.port = 4000;
    s.name = "m";
    vfs_VAR_CMSize v;
    v.high = high;
    v.low = low;
    s.playsize.var(v);
    return s;
  };
  vfs_CMSessionStatus constant = session(0, 0);
  constant.playsize.constant(vfs_CMPLAYSIZE_DEFAULT);
  const std::optional<std::int64_t> none;
  struct Case {
    const char* what;
    vfs_CMSessionStatus status;
    std::optional<std::int64_t> declared, told;
  } cases[] = {
      {"bytes so far, none declared", session(0, 5), none, 5},
      {"bytes so far, below the declared size", session(0, 5), 3145733, 5},
      {"the declared size given back", session(0, 3145733), 3145733, none},
      {"empty, declared empty", session(0, 0), 0, none},
      {"empty, none declared", session(0, 0), none, 0},
      {"no count", constant, none, none},
      {"above 4 GiB", session(1, 0), none, 4294967296LL},
      {"the low word unsigned", session(0, -1), none, 4294967295LL},
  };
  for (const auto& c : cases)
    EXPECT_EQ(copy_steps::session_bytes(c.status, c.declared), c.told) << c.what;
}

// The bound on a target that shows no growth is on by default, long enough
// for an archive that stages a file before it sends; the overall limit is
// off. Either takes a unit; a value that cannot be read is refused.
TEST(CopyWait, LimitsFromTheSettings) {
  using std::chrono::seconds;
  using std::chrono::milliseconds;
  struct Case {
    const char* limit;
    const char* stall;
    seconds overall, stalled;  // -1: refused
    milliseconds look;
  } cases[] = {
      {nullptr, nullptr, seconds(0), seconds(600), milliseconds(30000)},
      {"30", "5", seconds(30), seconds(5), milliseconds(2000)},
      {"0", "1", seconds(0), seconds(1), milliseconds(2000)},
      {"abc", "5s", seconds(-1), seconds(5), milliseconds(2000)},
      {"-3", "100000000", seconds(-1), seconds(-1), milliseconds(30000)},
      {"", "120", seconds(-1), seconds(120), milliseconds(12000)},
      {"2h", "10m", seconds(7200), seconds(600), milliseconds(30000)},
      {"99999999", "99999999", seconds(99999999), seconds(99999999), milliseconds(30000)},
  };
  for (const auto& c : cases) {
    const SettingsRead read = read_settings([&](const char* name) -> const char* {
      const std::string n = name;
      return n == "KORU_COPY_LIMIT" ? c.limit : n == "KORU_COPY_STALL" ? c.stall : nullptr;
    });
    const auto refused = [&](const char* name) {
      for (const std::string& line : read.refusals)
        if (line.rfind(std::string(name) + " ", 0) == 0) return true;
      return false;
    };
    const copy_steps::WaitLimits w =
        copy_steps::WaitLimits::of(read.values.copy_limit, read.values.copy_stall);
    EXPECT_EQ(refused("KORU_COPY_LIMIT") ? seconds(-1) : w.overall, c.overall)
        << (c.limit ? c.limit : "unset");
    EXPECT_EQ(refused("KORU_COPY_STALL") ? seconds(-1) : w.stall, c.stalled)
        << (c.stall ? c.stall : "unset");
    EXPECT_EQ(w.look, c.look) << (c.stall ? c.stall : "unset");
  }
}

}  // namespace
