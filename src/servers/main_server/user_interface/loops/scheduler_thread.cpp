// scheduler_thread.cpp -- the background loops and their events.
#include "scheduler_thread.h"

#include "absent_gateways.h"
#include "state_files.h"

#include <chrono>

// Each event goes straight on to the notifier, with no filtering.
void ServerEvents::end(const std::string& movie) { st_.notifier.end(movie); }
void ServerEvents::comment(const std::string& movie, const std::string& text) {
  st_.notifier.comment(movie, text);
}
void ServerEvents::priority(const std::string& movie, float value) {
  st_.notifier.priority(movie, value);
}
void ServerEvents::locked(const std::string& movie, int flag) { st_.notifier.locked(movie, flag); }
// A save requested by a pass writes the save file.
void ServerEvents::save() { save_vfs_conf(st_); }

BackgroundLoops::BackgroundLoops(ServerState& st, SchedulerStore& store)
    : st_(st),
      events_(st),
      scheduler_(st.lock, st.catalogue, st.config, store, events_),
      expiry_(st.lock, st.catalogue, st.config, store, events_) {}

BackgroundLoops::~BackgroundLoops() { stop(); }

void BackgroundLoops::start(int period_seconds) {
  period_ = period_seconds;
  // The absent gateways are asked once before the first sleep, and then again after each wake
  // before the cycle.
  scheduler_thread_ = std::thread([this] {
    ask_absent_gateways(st_);
    while (sleep_period()) {
      ask_absent_gateways(st_);
      scheduler_.cycle();
    }
  });
  expiry_thread_ = std::thread([this] {
    while (sleep_period()) expiry_.pass();
  });
}

bool BackgroundLoops::sleep_period() {
  std::unique_lock<std::mutex> g(mutex_);
  // Sleeping holds no server lock; a stop wakes it at once.
  wake_.wait_for(g, std::chrono::seconds(period_), [this] { return stopping_; });
  return !stopping_;
}

void BackgroundLoops::stop() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Setting the flag under the mutex keeps a sleeper between its check and its wait from missing
    // the stop.
    stopping_ = true;
  }
  wake_.notify_all();
  // Each join waits for a pass that is already running to finish.
  if (scheduler_thread_.joinable()) scheduler_thread_.join();
  if (expiry_thread_.joinable()) expiry_thread_.join();
}
