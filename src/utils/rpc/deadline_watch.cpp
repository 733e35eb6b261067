// deadline_watch.cpp -- the watch thread and its table of deadlines.
#include "deadline_watch.h"

#include "socket.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace rpc {

namespace {

struct Watch {
  int fd;
  clock_type::time_point end;
  bool shut = false;
};

// Made once and never destroyed: the detached thread waits on it until the
// process ends, after static destructors too.
struct Table {
  std::mutex lock;
  std::condition_variable changed;
  std::map<std::uint64_t, Watch> watches;
  std::uint64_t next = 1;
  bool running = false;
};

Table& table() {
  static Table* t = new Table;
  return *t;
}

// Shuts every connection whose deadline has passed; the earliest deadline
// still to come, or max() when none is.
clock_type::time_point shut_due(Table& t, clock_type::time_point now) {
  clock_type::time_point earliest = clock_type::time_point::max();
  for (auto& [ticket, w] : t.watches) {
    if (w.shut) continue;
    if (w.end <= now) {
      std::error_code why;  // a connection its peer ended already: nothing to shut
      sys::shut_down(w.fd, why);
      w.shut = true;
    } else if (w.end < earliest) {
      earliest = w.end;
    }
  }
  return earliest;
}

// The watch thread. The table's lock is held while it shuts, so a watch
// released meanwhile is never shut after its owner went on.
void watch_loop(Table& t) {
  std::unique_lock<std::mutex> hold(t.lock);
  for (;;) {
    const clock_type::time_point earliest = shut_due(t, clock_type::now());
    if (earliest == clock_type::time_point::max())
      t.changed.wait(hold);
    else
      t.changed.wait_until(hold, earliest);
  }
}

}  // namespace

std::uint64_t watch_until(int fd, clock_type::time_point end) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  if (!t.running) {
    std::thread(watch_loop, std::ref(t)).detach();
    t.running = true;
  }
  const std::uint64_t ticket = t.next++;
  t.watches.emplace(ticket, Watch{fd, end});
  t.changed.notify_one();
  return ticket;
}

bool release_watch(std::uint64_t ticket) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.watches.find(ticket);
  if (it == t.watches.end()) return false;
  const bool shut = it->second.shut;
  t.watches.erase(it);
  return shut;
}

std::chrono::milliseconds time_left(clock_type::time_point end) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(end - clock_type::now());
  return ms.count() > 0 ? ms : std::chrono::milliseconds(0);
}

}  // namespace rpc
