// scheduler_thread.h -- the main server's two background loops, the request
// scheduler and lock expiry, each waking every period; what they tell the
// monitor and save; and the store they see the stored copies through.
#pragma once

#include "lock_expiry.h"
#include "scheduler.h"
#include "server_state.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Seconds between two cycles of each loop: 30, or fewer when
// KORU_LOOP_PERIOD asks for it (tests and the demo shorten it).
constexpr int kSleepInterval = 30;

// The monitor and the save file, as the passes reach them.
class ServerEvents : public SchedulerEvents {
 public:
  explicit ServerEvents(ServerState& st) : st_(st) {}
  void end(const std::string& movie) override;
  void comment(const std::string& movie, const std::string& text) override;
  void priority(const std::string& movie, float value) override;
  void locked(const std::string& movie, int flag) override;
  void save() override;

 private:
  ServerState& st_;
};

class BackgroundLoops {
 public:
  // The store must outlive the loops.
  BackgroundLoops(ServerState& st, SchedulerStore& store);
  ~BackgroundLoops();  // stops and joins

  // Starts the scheduler loop and then the lock-expiry loop. The scheduler's
  // thread also asks again the gateways not fully bound (absent_gateways.h),
  // as it starts and before each cycle.
  void start(int period_seconds);
  // Wakes both loops and waits for them to end (a pass in progress ends first).
  void stop();

  // One cycle and one expiry pass, in the caller's thread.
  void run_cycle() { scheduler_.cycle(); }
  void run_expiry() { expiry_.pass(); }

 private:
  // Waits one period; false once stopped.
  bool sleep_period();

  ServerState& st_;
  ServerEvents events_;
  Scheduler scheduler_;
  LockExpiry expiry_;
  int period_ = kSleepInterval;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread scheduler_thread_, expiry_thread_;
};
