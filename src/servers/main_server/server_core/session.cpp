// session.cpp -- session numbers from the kernel's random source, and the
// end of sessions left unused.
#include "session.h"

#include "directory.h"
#include "passwd.h"

namespace {

// How often a log-in sweeps out idle sessions: often enough to bound the
// table, seldom enough that log-ins do not pay for it each time.
constexpr std::chrono::seconds kSweepEvery{60};

bool idle_too_long(const context& c, const SessionCall& call) {
  return call.now - c.last_used > call.idle_limit;
}

}  // namespace

context* SessionTable::create_context(directory* start, int uid, const SessionCall& call) {
  if (call.now - last_sweep_ >= kSweepEvery) {
    end_idle(call);
    last_sweep_ = call.now;
  }
  for (;;) {
    auto r = passwd::random_u32();
    if (!r) return nullptr;
    const std::uint32_t number = *r & 0x7fffffffu;
    if (number == 0 || sessions_.count(number)) continue;
    context& c = sessions_[number];
    c.number = number;
    c.current_dir = start;
    c.user_id = uid;
    c.host = call.host;
    c.last_used = call.now;
    return &c;
  }
}

context* SessionTable::check_context(long number) {
  if (number <= 0 || number > 0x7fffffffL) return nullptr;
  auto it = sessions_.find(static_cast<std::uint32_t>(number));
  return it == sessions_.end() ? nullptr : &it->second;
}

context* SessionTable::use_context(long number, const SessionCall& call) {
  context* c = check_context(number);
  if (!c) return nullptr;
  if (idle_too_long(*c, call)) {
    sessions_.erase(c->number);
    return nullptr;
  }
  // A call from elsewhere is a stranger's: it keeps nothing alive.
  if (c->host != call.host) return nullptr;
  c->last_used = call.now;
  return c;
}

std::size_t SessionTable::end_idle(const SessionCall& call) {
  std::size_t ended = 0;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (idle_too_long(it->second, call)) {
      it = sessions_.erase(it);
      ++ended;
    } else {
      ++it;
    }
  }
  return ended;
}

void SessionTable::invalidate_subtree(const directory* top, directory* to) {
  for (auto& entry : sessions_)
    if (entry.second.current_dir && entry.second.current_dir->within(top))
      entry.second.current_dir = to;
}
