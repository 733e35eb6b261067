// save_retries.cpp -- the thread that saves again while the newest state is
// not on disk.
#include "save_retries.h"

#include "detached.h"
#include "state_files.h"
#include "trace.h"

#include <atomic>
#include <memory>
#include <thread>

namespace {

std::atomic<long long> period_seconds{30};

struct Retries {
  ServerState* st = nullptr;
};

// Every period, while the newest state is not on disk, makes a
// new save of the state as it stands (in a hold of its own, as any change
// saves): its write carries every change since the save that failed.
void retry_forever(std::unique_ptr<Retries> r) {
  ServerState& st = *r->st;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(period_seconds.load()));
    if (!st.saves.unlanded()) continue;
    trace("The save file is not up to date (" + st.saves.last_failure() + "): saving again");
    LockHold hold(st.lock);
    save_vfs_conf(st);
  }
}

}  // namespace

void start_save_retries(ServerState& st, std::chrono::seconds period) {
  period_seconds = period.count();
  auto r = std::make_unique<Retries>();
  r->st = &st;
  if (!sys::start_detached<Retries>(retry_forever, r))
    trace("No thread to try failed saves again: they are tried with the next change");
}

std::chrono::seconds save_retry_period() { return std::chrono::seconds(period_seconds.load()); }
