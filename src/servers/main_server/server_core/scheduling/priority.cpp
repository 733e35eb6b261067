// priority.cpp -- time weights, priorities and request ids.
#include "priority.h"

#include <cmath>
#include <iterator>

namespace sched {

namespace {

// A quotient in single precision; a zero divisor clears ok, and the weight
// it belongs to is 0.
float divide(float a, float b, bool& ok) {
  if (b == 0.0f) {
    ok = false;
    return 0.0f;
  }
  return a / b;
}

// atan(10 (x - 0.5)) / 2.8 + 0.5 in double, rounded to single.
float arctg(float x) {
  // At x = 0.5 the result is 0.5; at x = 0 it is about 0.0095 and at x = 1 about 0.9905, so inputs
  // in 0 to 1 map to an S-curve just inside 0 to 1.
  return static_cast<float>(std::atan(10.0 * (static_cast<double>(x) - 0.5)) / 2.8 + 0.5);
}

float before_play(float t, const WeightParams& p, bool& ok) {
  const float h = p.gap_height, g = p.gap_position;
  switch (p.before) {
    case WeightFunction::LINEAR: return t;
    case WeightFunction::ARCTG: return arctg(t);
    case WeightFunction::GAP:
      // Below the gap the weight rises linearly as (1 - h) / (2g) × t / g; with the defaults h =
      // 0.7 and g = 0.75, t = 0.375 gives 0.1 and t just under 0.75 gives nearly 0.2. A g of 0
      // clears ok, so the weight is 0.
      if (t < g) return divide((1.0f - h) / 2.0f, g, ok) * divide(t, g, ok);
      // At and past the gap the weight jumps to h + (1 - h) / 2 and climbs to 1 at t = 1; with the
      // defaults it goes from 0.85 at t = 0.75 to 1.0 at t = 1. A g of 1 clears ok through the
      // divisor.
      return divide((t - g) * (1.0f - h) / 2.0f, 1.0f - g, ok) + h + (1.0f - h) / 2.0f;
    case WeightFunction::IMMEDIATE: break;
  }
  // IMMEDIATE, or any value cast in from outside the enum, weighs 0 before the play time.
  return 0.0f;
}

float after_play(float u, const WeightParams& p) {
  switch (p.after) {
    // u is 0 at the play time (weight 1) and 1 at the time-out (weight 0); past the time-out the
    // value goes negative and time_weight clamps it to 0.
    case WeightFunction::LINEAR: return 1.0f - u;
    case WeightFunction::ARCTG: return 1.0f - arctg(u);
    case WeightFunction::IMMEDIATE:
    case WeightFunction::GAP: break;
  }
  // IMMEDIATE, GAP and any other value drop the weight to 0 from the play time on.
  return 0.0f;
}

}  // namespace

bool weight_function_before(const std::string& name, WeightFunction& out) {
  if (name == "LINEAR") out = WeightFunction::LINEAR;
  else if (name == "ARCTG") out = WeightFunction::ARCTG;
  else if (name == "GAP") out = WeightFunction::GAP;
  else return false;
  return true;
}

bool weight_function_after(const std::string& name, WeightFunction& out) {
  if (name == "LINEAR") out = WeightFunction::LINEAR;
  else if (name == "ARCTG") out = WeightFunction::ARCTG;
  else if (name == "IMMEDIATE") out = WeightFunction::IMMEDIATE;
  else return false;
  return true;
}

float time_weight(int64_t request_time, int64_t play_time, int64_t now, const WeightParams& p) {
  float w = 0.0f;
  bool ok = true;
  if (play_time > now) {
    // t is the share of the wait already gone: a request made at 0 for play at 100, asked at 75,
    // gives 0.75.
    const float t = divide(static_cast<float>(now - request_time),
                           static_cast<float>(play_time - request_time), ok);
    if (ok) w = before_play(t, p, ok);
  } else {
    // u is the share of the time-out gone since the play time: 300 s after play with a 600 s
    // time-out gives 0.5, which LINEAR turns into a weight of 0.5.
    const float u = divide(static_cast<float>(now - play_time),
                           static_cast<float>(p.request_timeout), ok);
    if (ok) w = after_play(u, p);
  }
  if (!ok || !std::isfinite(w)) return 0.0f;
  if (w > 1.0f) return 1.0f;
  if (w < 0.0f) return 0.0f;
  return w;
}

// Both comparisons are false for a NaN, so it fails.
bool valid_weight(double w) { return w >= 0.0 && w <= 0.5; }

float request_priority(float base, float weight, int overlap, float previous) {
  float value = previous;
  // Base 0.3 and weight 0.6 give 0.6 here; with overlap 1 they give 0.3 + 0.6 × 0.7 = 0.72.
  if (overlap == 0) value = base > weight ? base : weight;
  else if (overlap == 1) value = base + weight * (1.0f - base);
  return std::isfinite(value) ? value : 0.0f;
}

CopyPriority raise_copy_priority(CopyPriority copy, float base, float value) {
  // A copy not yet marked in this pass drops its old value for the base. With priority 0.9
  // unmarked, base 0.2 and value 0.5, the result is 0.5 and marked; if it was already marked at
  // 0.9, it stays 0.9.
  if (!copy.marked) copy.priority = base;
  if (copy.priority < value) {
    copy.priority = value;
    copy.marked = true;
  }
  return copy;
}

long RequestIds::lowest_free() const {
  // Runs never touch, so when a run starts at 1 the first free id is one past its end: runs {1→4,
  // 6→9} give 5.
  if (runs_.empty() || runs_.begin()->first > 1) return 1;
  const long last = runs_.begin()->second;
  return last >= kMax ? 0 : last + 1;
}

long RequestIds::take_lowest() {
  const long id = lowest_free();
  if (id != 0) take(id);
  return id;
}

bool RequestIds::taken(long id) const {
  // Only the run starting at or before id can contain it, and that run is the one just before the
  // first run starting after id.
  auto it = runs_.upper_bound(id);
  if (it == runs_.begin()) return false;
  --it;
  return id <= it->second;
}

bool RequestIds::take(long id) {
  if (id < 1 || id > kMax || taken(id)) return false;
  auto next = runs_.upper_bound(id);
  long first = id, last = id;
  // Joins the run that ends just before id and the one that starts after it.
  if (next != runs_.begin()) {
    auto before = std::prev(next);
    if (before->second == id - 1) {
      first = before->first;
      runs_.erase(before);
    }
  }
  if (next != runs_.end() && next->first == id + 1) {
    last = next->second;
    runs_.erase(next);
  }
  runs_[first] = last;
  return true;
}

bool RequestIds::release(long id) {
  if (!taken(id)) return false;
  // Releasing 5 from 1→9 leaves 1→4 and 6→9; releasing an end id leaves one shorter run, and
  // releasing a lone id leaves none.
  auto it = std::prev(runs_.upper_bound(id));
  const long first = it->first, last = it->second;
  runs_.erase(it);
  if (first < id) runs_[first] = id - 1;
  if (id < last) runs_[id + 1] = last;
  return true;
}

}  // namespace sched
