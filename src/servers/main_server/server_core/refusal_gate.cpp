// refusal_gate.cpp -- turns for refusals, their waits, and the minute's line.
#include "refusal_gate.h"

#include "trace.h"

#include <algorithm>

bool RefusalPace::turned_away(const std::string& caller, int room) const {
  if (waiting_ < room) return false;
  auto it = by_caller_.find(caller);
  return it != by_caller_.end() && it->second > 0;
}

RefusalClock::time_point RefusalPace::enter(const std::string& caller, RefusalClock::time_point now,
                                            int per_second) {
  const auto spacing = std::chrono::duration_cast<RefusalClock::duration>(
      std::chrono::seconds(1)) / std::max(per_second, 1);
  const RefusalClock::time_point turn = std::max(now, next_);
  next_ = turn + spacing;
  ++by_caller_[caller];
  ++waiting_;
  return turn;
}

void RefusalPace::leave(const std::string& caller) {
  auto it = by_caller_.find(caller);
  if (it == by_caller_.end()) return;
  if (--it->second == 0) by_caller_.erase(it);
  --waiting_;
}

std::string refusal_report(long refused, long turned_away) {
  if (refused == 0 && turned_away == 0) return "";
  std::string line = "Refused " + std::to_string(refused) +
                     " calls that named no live session in the last minute";
  if (turned_away > 0)
    line += "; " + std::to_string(turned_away) +
            " more were turned away at once, too many being in wait";
  return line;
}

RefusalGate::RefusalGate(std::chrono::milliseconds period, Writer write)
    : period_(period), write_(write ? std::move(write) : Writer(trace)) {}

RefusalGate::~RefusalGate() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  if (reporter_.joinable()) reporter_.join();
}

bool RefusalGate::turn_away(const std::string& caller, int room) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!pace_.turned_away(caller, room)) return false;
  ++turned_away_;
  start_reporter();
  return true;
}

RefusalClock::time_point RefusalGate::enter(const std::string& caller, int per_second) {
  std::lock_guard<std::mutex> hold(mutex_);
  ++refused_;
  start_reporter();
  return pace_.enter(caller, RefusalClock::now(), per_second);
}

void RefusalGate::wait_turn(const std::string& caller, RefusalClock::time_point turn) {
  std::this_thread::sleep_until(turn);
  std::lock_guard<std::mutex> hold(mutex_);
  pace_.leave(caller);
}

void RefusalGate::start_reporter() {
  if (!reporter_.joinable() && !stopping_) reporter_ = std::thread([this] { report_loop(); });
}

void RefusalGate::report_loop() {
  std::unique_lock<std::mutex> hold(mutex_);
  auto next = RefusalClock::now() + period_;
  while (!stop_.wait_until(hold, next, [this] { return stopping_; })) {
    next += period_;
    const std::string line = refusal_report(refused_, turned_away_);
    refused_ = turned_away_ = 0;
    if (line.empty()) continue;
    // Written unlocked: a slow standard output must not hold up the turns.
    hold.unlock();
    write_(line);
    hold.lock();
  }
}
