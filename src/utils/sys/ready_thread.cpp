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
  std::size_t busy = 0;                    // threads running work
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
// already waits. Work that arrives while other work still runs leaves a
// spare behind when it is taken, so that overlapping callers also find a
// thread waiting; one caller after another is served by the same thread.
void serve(std::function<void()> work, bool spare) {
  Waiting& w = waiting();
  std::unique_lock<std::mutex> hold(w.lock);
  if (spare) w.spare_starting = false;
  for (;;) {
    if (work) {
      hold.unlock();
      try {
        work();
      } catch (...) {
        // The work's own affair; the thread goes on.
      }
      work = nullptr;
      hold.lock();
      --w.busy;
    }
    if (w.work.empty() && w.idle > 0) return;  // one waiting thread is enough
    ++w.idle;
    w.wake.wait(hold, [&] { return !w.work.empty(); });
    --w.idle;
    work = std::move(w.work.front());
    w.work.pop_front();
    ++w.busy;
    if (w.idle == 0 && w.busy > 1 && !w.spare_starting) {
      w.spare_starting = true;
      hold.unlock();
      const bool started = start(nullptr, true);
      hold.lock();
      if (!started) w.spare_starting = false;
    }
  }
}

}  // namespace

namespace detail {

bool hand_over(std::function<void()>& work) noexcept {
  Waiting& w = waiting();
  {
    std::lock_guard<std::mutex> hold(w.lock);
    // Only work that a waiting thread is sure to take goes to the queue:
    // a job never waits behind another, which may wait for hours.
    if (w.idle > w.work.size()) {
      try {
        w.work.push_back(std::move(work));
        w.wake.notify_one();
        return true;
      } catch (...) {
        // No room to queue it: a thread of its own, then.
      }
    }
    ++w.busy;
  }
  if (start(std::move(work), false)) return true;
  std::lock_guard<std::mutex> hold(w.lock);
  --w.busy;
  return false;
}

}  // namespace detail

}  // namespace sys
