// session.cpp -- session numbers from the kernel's random source, the end
// of sessions left unused, the memory of ended ones, and which connection
// carries which session.
#include "session.h"

#include "directory.h"
#include "passwd.h"

#include <algorithm>

namespace {

// How often a log-in sweeps out idle sessions: often enough to bound the
// table, seldom enough that log-ins do not pay for it each time.
constexpr std::chrono::seconds kSweepEvery{60};

// Strictly greater: with a limit of 86400 s, a session last used exactly 86400 s ago is still
// live. Every idle test in this file comes here, so use_context, ended, carries and end_idle
// agree.
bool idle_too_long(const context& c, const SessionCall& call) {
  return call.now - c.last_used > call.idle_limit;
}

// Only 1 to 2^31 - 1, the range create_context draws from; callers cast to std::uint32_t only
// after this, so a negative or wider long never wraps onto a real number.
bool in_range(long number) { return number > 0 && number <= 0x7fffffffL; }

}  // namespace

context* SessionTable::create_context(directory* start, int uid, const SessionCall& call) {
  // last_sweep_ starts at the clock's zero point, so the first log-in sweeps once the clock reads
  // a minute or more, and later ones sweep at most once per kSweepEvery.
  if (call.now - last_sweep_ >= kSweepEvery) {
    end_idle(call);
    last_sweep_ = call.now;
  }
  for (;;) {
    auto r = passwd::random_u32();
    // A failed draw ends the loop with null; a number already taken only draws again.
    if (!r) return nullptr;
    // Clearing the top bit gives 0 ... 2^31 - 1; 0 is refused just below.
    const std::uint32_t number = *r & 0x7fffffffu;
    // A number remembered as ended stays ended: its client is told so.
    if (number == 0 || sessions_.count(number) || ended_.count(number)) continue;
    // The pointer returned stays valid until the session ends, because rehashing an unordered_map
    // does not move its elements.
    context& c = sessions_[number];
    c.number = number;
    c.current_dir = start;
    c.user_id = uid;
    c.host = call.host;
    c.last_used = call.now;
    carry(c, call.address);
    return &c;
  }
}

context* SessionTable::check_context(long number) {
  if (!in_range(number)) return nullptr;
  auto it = sessions_.find(static_cast<std::uint32_t>(number));
  return it == sessions_.end() ? nullptr : &it->second;
}

// A live session past the limit is ended first, which moves it into ended_, so the lookup below
// finds it and answers true for its own host.
bool SessionTable::ended(long number, const SessionCall& call) {
  if (!in_range(number)) return false;
  const auto key = static_cast<std::uint32_t>(number);
  auto live = sessions_.find(key);
  if (live != sessions_.end()) {
    if (!idle_too_long(live->second, call)) return false;
    end(live, call);
  }
  auto it = ended_.find(key);
  if (it == ended_.end()) return false;
  // Worked: a session last used at t with limit L ends after t + L and is forgotten after t + 2L;
  // a stale entry is erased here as it is met.
  if (call.now > it->second.forget_at) {
    ended_.erase(it);
    return false;
  }
  return it->second.host == call.host;
}

bool SessionTable::carries(long number, const SessionCall& call) const {
  if (call.address.empty() || !in_range(number)) return false;
  auto live = sessions_.find(static_cast<std::uint32_t>(number));
  if (live == sessions_.end()) return false;
  const context& c = live->second;
  return c.host == call.host && !idle_too_long(c, call) &&
         std::find(c.carriers.begin(), c.carriers.end(), call.address) != c.carriers.end();
}

void SessionTable::forget_connection(const std::string& address) {
  auto it = carried_.find(address);
  if (it == carried_.end()) return;
  for (std::uint32_t number : it->second) {
    auto live = sessions_.find(number);
    if (live == sessions_.end()) continue;
    auto& carriers = live->second.carriers;
    carriers.erase(std::remove(carriers.begin(), carriers.end(), address), carriers.end());
  }
  carried_.erase(it);
}

context* SessionTable::use_context(long number, const SessionCall& call) {
  if (!in_range(number)) return nullptr;
  auto it = sessions_.find(static_cast<std::uint32_t>(number));
  if (it == sessions_.end()) return nullptr;
  // The idle check comes before the host check, so any host's call ends an idle session while only
  // its own host refreshes one.
  if (idle_too_long(it->second, call)) {
    end(it, call);
    return nullptr;
  }
  context& c = it->second;
  // A call from elsewhere is a stranger's: it keeps nothing alive.
  if (c.host != call.host) return nullptr;
  c.last_used = call.now;
  carry(c, call.address);
  return &c;
}

std::size_t SessionTable::end_idle(const SessionCall& call) {
  std::size_t ended = 0;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (idle_too_long(it->second, call)) {
      it = end(it, call);
      ++ended;
    } else {
      ++it;
    }
  }
  for (auto it = ended_.begin(); it != ended_.end();)
    it = call.now > it->second.forget_at ? ended_.erase(it) : std::next(it);
  return ended;
}

void SessionTable::invalidate_subtree(const directory* top, directory* to) {
  for (auto& entry : sessions_)
    if (entry.second.current_dir && entry.second.current_dir->within(top))
      entry.second.current_dir = to;
}

SessionTable::Sessions::iterator SessionTable::end(Sessions::iterator it,
                                                   const SessionCall& call) {
  const context& c = it->second;
  // carried_ loses this number before the erase, so it names only live sessions.
  for (const std::string& address : c.carriers) uncarry(c.number, address);
  // Ended when the limit passed; remembered for one limit more.
  ended_[c.number] = Ended{c.host, c.last_used + 2 * call.idle_limit};
  return sessions_.erase(it);
}

void SessionTable::carry(context& c, const std::string& address) {
  if (address.empty()) return;
  auto& carriers = c.carriers;
  auto known = std::find(carriers.begin(), carriers.end(), address);
  // A known address moves to the back and carried_ is left unchanged; a new one goes into both,
  // and a ninth evicts the front, the least recently seen, from both.
  if (known != carriers.end()) {
    std::rotate(known, known + 1, carriers.end());  // the latest last
    return;
  }
  carriers.push_back(address);
  carried_[address].push_back(c.number);
  if (carriers.size() > kCarriers) {
    uncarry(c.number, carriers.front());
    carriers.erase(carriers.begin());
  }
}

void SessionTable::uncarry(std::uint32_t number, const std::string& address) {
  auto it = carried_.find(address);
  if (it == carried_.end()) return;
  auto& numbers = it->second;
  numbers.erase(std::remove(numbers.begin(), numbers.end(), number), numbers.end());
  if (numbers.empty()) carried_.erase(it);
}
