// ready_thread.cpp -- the threads that wait for work, and the hand-over.
#include "ready_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace sys {

namespace {

struct Waiting {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> work;  // handed over, not yet taken
  std::size_t idle = 0;                    // threads waiting for work
  bool spare_starting = false;             // a spare is on its way
};

// Never destroyed: threads still wait on it when the process ends.
Waiting& waiting() {
  static Waiting* const w = new Waiting;
  return *w;
}

void serve(std::function<void()> work, bool spare);

bool start(std::function<void()> work, bool spare) noexcept {
  try {
    std::thread(serve, std::move(work), spare).detach();
    return true;
  } catch (...) {
    return false;
  }
}

// Runs work (none for a spare), then waits for more unless another thread
// already waits; taking waiting work, it leaves a new spare behind, so that
// the next hand-over finds a thread even while this one's work goes on.
void serve(std::function<void()> work, bool spare) {
  Waiting& w = waiting();
  if (spare) {
    std::lock_guard<std::mutex> hold(w.lock);
    w.spare_starting = false;
  }
  for (;;) {
    if (work) {
      try {
        work();
      } catch (...) {
        // The work's own affair; the thread goes on waiting.
      }
      work = nullptr;
    }
    bool leave_spare = false;
    {
      std::unique_lock<std::mutex> hold(w.lock);
      if (w.work.empty() && w.idle > 0) return;  // one waiting thread is enough
      ++w.idle;
      w.wake.wait(hold, [&] { return !w.work.empty(); });
      --w.idle;
      work = std::move(w.work.front());
      w.work.pop_front();
      if (w.idle == 0 && !w.spare_starting) leave_spare = w.spare_starting = true;
    }
    if (leave_spare && !start(nullptr, true)) {
      std::lock_guard<std::mutex> hold(w.lock);
      w.spare_starting = false;
    }
  }
}

}  // namespace

namespace detail {

bool hand_over(std::function<void()>& work) noexcept {
  Waiting& w = waiting();
  try {
    std::lock_guard<std::mutex> hold(w.lock);
    // Only work that a waiting thread is sure to take goes to the queue:
    // a job never waits behind another, which may wait for hours.
    if (w.idle > w.work.size()) {
      w.work.push_back(std::move(work));
      w.wake.notify_one();
      return true;
    }
  } catch (...) {
    // No room to queue it: a thread of its own, then.
  }
  return start(std::move(work), false);
}

}  // namespace detail

}  // namespace sys
