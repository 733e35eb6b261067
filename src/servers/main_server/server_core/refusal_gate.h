// refusal_gate.h -- the pace of answers to calls that name no live session.
// A session number is all a caller shows, so a stranger who could ask
// freely would find one by trying; these answers are therefore given no
// faster than a rate across all callers together, and the threads that
// wait for their turn are bounded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

using RefusalClock = std::chrono::steady_clock;

// Which turn each refusal gets and who is waiting, over plain times. A
// caller is a connection (the broker's peer address, port and all).
class RefusalPace {
 public:
  // Asked before the session is looked at: true when a call from caller is
  // to be turned away at once, because room refusals are waiting and one of
  // them is this caller's. It does not depend on the number the call names,
  // so the answer tells a guesser nothing about it. A caller with none
  // waiting still gets its turn: every other connection is served as ever,
  // and each holds at most the one thread the broker gives it anyway.
  bool turned_away(const std::string& caller, int room) const;
  // A refusal to caller: when it is to be answered, 1/per_second after the
  // turn before it at the soonest. It counts as waiting until leave().
  RefusalClock::time_point enter(const std::string& caller, RefusalClock::time_point now,
                                 int per_second);
  void leave(const std::string& caller);
  int waiting() const { return waiting_; }

 private:
  RefusalClock::time_point next_{};
  std::map<std::string, int> by_caller_;
  int waiting_ = 0;
};

// The line a period of refusals writes: empty when there were none.
std::string refusal_report(long refused, long turned_away);

// The pace shared by every dispatch thread, and the line each minute with
// refusals writes (from a thread of its own, started by the first one).
class RefusalGate {
 public:
  using Writer = std::function<void(const std::string&)>;
  // Tests shorten the period and catch the lines; the server writes trace
  // lines each minute.
  explicit RefusalGate(std::chrono::milliseconds period = std::chrono::minutes(1),
                       Writer write = {});
  ~RefusalGate();
  RefusalGate(const RefusalGate&) = delete;
  RefusalGate& operator=(const RefusalGate&) = delete;

  // RefusalPace::turned_away, counted when true.
  bool turn_away(const std::string& caller, int room);
  // RefusalPace::enter now, counted.
  RefusalClock::time_point enter(const std::string& caller, int per_second);
  // Sleeps until turn, then leaves. Never called with the server lock held.
  void wait_turn(const std::string& caller, RefusalClock::time_point turn);

 private:
  void start_reporter();  // mutex_ held
  void report_loop();

  const std::chrono::milliseconds period_;
  const Writer write_;
  std::mutex mutex_;
  RefusalPace pace_;
  long refused_ = 0, turned_away_ = 0;  // since the last line
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread reporter_;
};
