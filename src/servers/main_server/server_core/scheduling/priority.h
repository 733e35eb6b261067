// priority.h -- the numbers of a play request: its time weight, its
// priority and its copy's priority, and the request ids of the queue.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace sched {

// The weight functions, numbered as the configuration's names.
enum class WeightFunction { LINEAR = 0, ARCTG = 1, GAP = 2, IMMEDIATE = 3 };

// "LINEAR", "ARCTG", "GAP" before the play time; "LINEAR", "ARCTG",
// "IMMEDIATE" after it. False for any other name.
bool weight_function_before(const std::string& name, WeightFunction& out);
bool weight_function_after(const std::string& name, WeightFunction& out);

struct WeightParams {
  WeightFunction before = WeightFunction::GAP;   // until the play time
  WeightFunction after = WeightFunction::ARCTG;  // from the play time on
  float gap_height = 0.7f;
  float gap_position = 0.75f;
  int request_timeout = 600;  // seconds
};

// The time weight, 0 to 1, of a request made at request_time for play_time,
// at now (seconds). A weight whose computation would divide by zero is 0;
// the result is never a NaN or an infinity.
float time_weight(int64_t request_time, int64_t play_time, int64_t now, const WeightParams& p);

// A weight from a client: a number with 0 <= w <= 0.5 (a NaN fails).
bool valid_weight(double w);

// A request's priority from its base and time weight: overlap 0 the larger
// of the two (the time weight when equal), 1 base + weight x (1 - base),
// anything else the previous value.
float request_priority(float base, float weight, int overlap, float previous);

// A copy's priority after one request of a pass: reset to the request's base
// when the pass has not marked it yet, then raised to the request's value
// (and marked) when lower.
struct CopyPriority {
  float priority = 0;
  bool marked = false;
};
CopyPriority raise_copy_priority(CopyPriority copy, float base, float value);

// The ids of the queue's requests, 1 to 2^31 - 1: the lowest free one in
// O(log n), as runs of taken ids.
class RequestIds {
 public:
  static constexpr long kMax = 2147483647L;
  // The lowest free id, or 0 when every id is taken. Does not take it.
  long lowest_free() const;
  // Takes the lowest free id and returns it; 0 when none is free.
  long take_lowest();
  // Takes id; false when it is taken already or outside 1 to kMax.
  bool take(long id);
  // Gives id back; false when it was not taken.
  bool release(long id);
  bool taken(long id) const;

 private:
  std::map<long, long> runs_;  // first id -> last id, disjoint, not touching
};

}  // namespace sched
