// Time weights for every function and branch, request and copy priorities,
// and request ids.
#include "priority.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using sched::WeightFunction;
using sched::WeightParams;

// Builds the weighting parameters for one case; unless a row passes its own, every gap and "after"
// row below is computed against a 600 s time-out and a gap of height 0.7 at position 0.75.
WeightParams params(WeightFunction before, WeightFunction after, int timeout = 600,
                    float height = 0.7f, float position = 0.75f) {
  WeightParams p;
  p.before = before;
  p.after = after;
  p.request_timeout = timeout;
  p.gap_height = height;
  p.gap_position = position;
  return p;
}

// Each row varies the request time, the play time and the clock, and names the weight expected.
// Before the play time, the share of the span already passed sets the weight: for the linear curve
// R + 1800 of a 3600 s span gives 0.5. With the gap curve the weight is only 0.1973 at 0.74 of the
// span, then 0.85 at 0.75, the gap's position.
TEST(TimeWeight, EveryFunctionAndBranch) {
  const auto L = WeightFunction::LINEAR, A = WeightFunction::ARCTG, G = WeightFunction::GAP,
             I = WeightFunction::IMMEDIATE;
  const int64_t R = 36000, P = R + 3600;  // made at 10:00 for 11:00
  struct Case {
    const char* what;
    WeightParams p;
    int64_t request, play, now;
    float weight;
    float tolerance;  // 0: exactly
  };
  // The "after" rows show the linear curve at 1 at the play time, 0.5 at P + 300 of a 600 s
  // time-out, and 0 from P + 600 on; the immediate curve is already 0 at the play time.
  const Case cases[] = {
      {"linear, half way", params(L, A), R, P, R + 1800, 0.5f, 0},
      {"linear, at the request", params(L, A), R, P, R, 0.0f, 0},
      {"arctg, at the request", params(A, A), R, P, R, 0.0095f, 1e-4f},
      {"arctg, half way", params(A, A), R, P, R + 1800, 0.5f, 1e-6f},
      {"arctg, just before the play time", params(A, A), R, P, P - 1, 0.9905f, 1e-3f},
      {"gap, at the request", params(G, A), R, P, R, 0.0f, 0},
      {"gap, half way", params(G, A), R, P, R + 1800, 0.13333f, 1e-4f},
      {"gap, at 0.74", params(G, A), 0, 100, 74, 0.1973f, 1e-4f},
      {"gap, at its position", params(G, A), 0, 100, 75, 0.85f, 0},
      {"gap, just before the play time", params(G, A), 0, 100, 99, 0.994f, 1e-4f},
      {"linear after, at the play time", params(G, L), R, P, P, 1.0f, 0},
      {"arctg after, at the play time", params(G, A), R, P, P, 0.9905f, 1e-4f},
      {"immediate, at the play time", params(G, I), R, P, P, 0.0f, 0},
      {"linear after, five minutes on", params(G, L), R, P, P + 300, 0.5f, 0},
      {"linear after, at the time-out", params(G, L), R, P, P + 600, 0.0f, 0},
      {"linear after, past the time-out", params(G, L), R, P, P + 900, 0.0f, 0},
      {"arctg after, half the time-out", params(G, A), R, P, P + 300, 0.5f, 1e-6f},
      {"arctg after, at the time-out", params(G, A), R, P, P + 600, 0.0095f, 1e-4f},
      // A clock set back: the weight does not go below 0.
      {"linear, made after now", params(L, A), R, P, R - 100, 0.0f, 0},
      // Divisions by zero give 0, never a NaN.
      {"no time-out, at the play time", params(G, L, 0), R, P, P, 0.0f, 0},
      {"no time-out, after it", params(G, A, 0), R, P, P + 5, 0.0f, 0},
      {"made for its own time, in the future", params(L, A), P, P, R, 0.0f, 0},
      {"gap at position 0, made after now", params(G, A, 600, 0.7f, 0.0f), R, P, R - 100, 0.0f, 0},
      {"gap at position 1, the fraction rounded to 1", params(G, A, 600, 0.7f, 1.0f), 0,
       100000000, 99999999, 0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const float w = sched::time_weight(c.request, c.play, c.now, c.p);
    // Checked on every row, so the zero-length spans (a time-out of 0, or a request made for its
    // own play time) must still give a finite number.
    EXPECT_TRUE(std::isfinite(w));
    // EXPECT_FLOAT_EQ still allows a few units in the last place, so "exactly" means within float
    // rounding.
    if (c.tolerance == 0) EXPECT_FLOAT_EQ(w, c.weight);
    else EXPECT_NEAR(w, c.weight, c.tolerance);
  }
}

// A name is looked up per branch: GAP is accepted only before the play time and IMMEDIATE only
// after it, while the lower-case and the empty name are refused on both.
TEST(TimeWeight, FunctionNamesPerBranch) {
  struct Case {
    const char* name;
    bool before, after;
    WeightFunction f;
  };
  const Case cases[] = {
      {"LINEAR", true, true, WeightFunction::LINEAR},
      {"ARCTG", true, true, WeightFunction::ARCTG},
      {"GAP", true, false, WeightFunction::GAP},
      {"IMMEDIATE", false, true, WeightFunction::IMMEDIATE},
      {"linear", false, false, WeightFunction::LINEAR},
      {"", false, false, WeightFunction::LINEAR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WeightFunction f = WeightFunction::LINEAR;
    EXPECT_EQ(sched::weight_function_before(c.name, f), c.before);
    // f is compared only when a lookup succeeds; a refused name is only expected to return false.
    if (c.before) {
      EXPECT_EQ(f, c.f);
    }
    EXPECT_EQ(sched::weight_function_after(c.name, f), c.after);
    if (c.after) {
      EXPECT_EQ(f, c.f);
    }
  }
}

// valid_weight accepts 0 up to 0.5 inclusive and refuses anything outside that range, NaN and both
// infinities.
TEST(Priority, WeightsFromClientsAndTheRequestsValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double w : {0.0, 0.25, 0.5}) EXPECT_TRUE(sched::valid_weight(w)) << w;
  for (double w : {-0.01, 0.5000001, nan, inf, -inf}) EXPECT_FALSE(sched::valid_weight(w)) << w;

  // base is the request's own value, weight the clients' one, and previous the value held from
  // before; overlap chooses how they combine.
  struct Case {
    float base, weight;
    int overlap;
    float previous, value;
  };
  // With overlap 0 the larger of base and weight is returned (0.3 and 0.6 give 0.6). With 1, 0.3
  // and 0.2 give 0.44, which is 0.3 + 0.2 × (1 − 0.3), and 0 with 1 gives 1. With 2 or −1 the
  // previous value comes back unchanged.
  const Case cases[] = {
      {0.3f, 0.2f, 0, 0.9f, 0.3f},   {0.3f, 0.6f, 0, 0.9f, 0.6f},
      {0.3f, 0.3f, 0, 0.9f, 0.3f},   {0.3f, 0.2f, 1, 0.9f, 0.44f},
      {0.0f, 1.0f, 1, 0.9f, 1.0f},   {0.3f, 0.2f, 2, 0.9f, 0.9f},
      {0.3f, 0.2f, -1, 0.25f, 0.25f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(sched::request_priority(c.base, c.weight, c.overlap, c.previous), c.value)
        << c.base << " " << c.weight << " overlap " << c.overlap;
}

// Requests of one pass on one copy, in order: (base, value) each.
TEST(Priority, ACopyIsResetOnceAPassThenOnlyRaised) {
  // The copy's priority from the last pass is replaced by the first request's base, and later
  // requests can only raise it; marked is set only when some request's value lifts it above the
  // base, so a value equal to the base leaves it false.
  struct Case {
    const char* what;
    std::vector<std::pair<float, float>> requests;
    float priority;
    bool marked;
  };
  const Case cases[] = {
      {"0.4 then 0.7", {{0.1f, 0.4f}, {0.2f, 0.7f}}, 0.7f, true},
      {"0.7 then 0.4", {{0.2f, 0.7f}, {0.1f, 0.4f}}, 0.7f, true},
      {"a weight below the base", {{0.3f, 0.3f}}, 0.3f, false},
      {"reset to the first base, then raised", {{0.5f, 0.5f}, {0.1f, 0.6f}}, 0.6f, true},
  };
  for (const Case& c : cases) {
    // 0.95 is above every expected result, so each case ending lower shows that the reset took
    // place.
    sched::CopyPriority copy{0.95f, false};  // last pass's value
    for (const auto& [base, value] : c.requests) copy = sched::raise_copy_priority(copy, base, value);
    EXPECT_FLOAT_EQ(copy.priority, c.priority) << c.what;
    EXPECT_EQ(copy.marked, c.marked) << c.what;
  }
}

// Ids start at 1 and take_lowest hands out the smallest free one, so a released id is reused
// before a new one; releasing an id that is not taken returns false.
TEST(RequestIds, LowestFreeReuseAndDuplicates) {
  sched::RequestIds ids;
  EXPECT_EQ(ids.lowest_free(), 1);
  for (long want : {1L, 2L, 3L, 4L}) EXPECT_EQ(ids.take_lowest(), want);
  EXPECT_TRUE(ids.release(2));
  EXPECT_FALSE(ids.release(2));
  EXPECT_EQ(ids.lowest_free(), 2);  // a cancelled id is given again
  EXPECT_EQ(ids.take_lowest(), 2);
  EXPECT_EQ(ids.take_lowest(), 5);
  EXPECT_TRUE(ids.release(1));
  EXPECT_TRUE(ids.release(3));
  EXPECT_EQ(ids.lowest_free(), 1);

  // Ids loaded from a file, one of them twice.
  sched::RequestIds loaded;
  struct Take {
    long id;
    bool ok;
  };
  // take claims a given id: a second take of 7 fails, as do 0, negatives and anything above kMax,
  // while kMax itself is accepted.
  const Take takes[] = {{7, true},  {3, true},  {7, false}, {1, true},  {2, true},
                        {0, false}, {-4, false}, {sched::RequestIds::kMax, true},
                        {sched::RequestIds::kMax + 1, false}};
  for (const Take& t : takes) EXPECT_EQ(loaded.take(t.id), t.ok) << t.id;
  // 1, 2 and 3 are taken, so 4 is the first free id even though 7 and kMax lie above it.
  EXPECT_EQ(loaded.lowest_free(), 4);
  for (long id : {1L, 2L, 3L, 7L, sched::RequestIds::kMax}) EXPECT_TRUE(loaded.taken(id)) << id;
  for (long id : {4L, 5L, 6L, 8L}) EXPECT_FALSE(loaded.taken(id)) << id;
  // Filling the gap joins the runs on both sides.
  for (long id : {4L, 5L, 6L}) EXPECT_TRUE(loaded.take(id));
  EXPECT_EQ(loaded.lowest_free(), 8);
  // Releasing 5 splits the run again: 5 becomes the lowest free id while its neighbours 4 and 6
  // stay taken.
  EXPECT_TRUE(loaded.release(5));
  EXPECT_EQ(loaded.lowest_free(), 5);
  EXPECT_TRUE(loaded.taken(4));
  EXPECT_TRUE(loaded.taken(6));
}

}  // namespace
