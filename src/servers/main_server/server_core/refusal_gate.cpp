// refusal_gate.cpp -- turns for refusals host by host, their waits, and the
// minute's line.
#include "refusal_gate.h"

#include "trace.h"

#include <algorithm>

// Full when the waits across all hosts reach room.in_all, or when this host's own line reaches
// room.per_host; with per_host 2 and two tickets already in a host's line, a third caller from
// that host is refused a place.
bool RefusalPace::full(const std::string& host, const RefusalRoom& room) const {
  return waiting_ >= room.in_all || waiting(host) >= room.per_host;
}

// A host joins order_ only when its line was empty, so each host with tickets waiting appears
// there exactly once. Tickets are numbered by pre-incrementing last_.
RefusalTicket RefusalPace::enter(const std::string& host) {
  std::deque<RefusalTicket>& line = lines_[host];
  if (line.empty()) order_.push_back(host);
  line.push_back(++last_);
  ++waiting_;
  return last_;
}

// Hands out at most one turn per call and nothing before next_; hosts are served round robin, one
// ticket each.
std::optional<RefusalTicket> RefusalPace::take_turn(RefusalClock::time_point now,
                                                    int per_second) {
  if (order_.empty() || now < next_) return std::nullopt;
  // One second divided by per_second, where any per_second below 1 counts as 1; with per_second 4
  // the spacing is 250 ms.
  const auto spacing = std::chrono::duration_cast<RefusalClock::duration>(
                           std::chrono::seconds(1)) / std::max(per_second, 1);
  // Within one spacing of the due time, the beat is kept: with next_ 10.0 s, spacing 0.25 s and
  // now 10.1 s, next_ becomes 10.25 s. After a longer idle spell it counts from now instead, so no
  // burst of saved-up turns follows: now 12.0 s gives 12.25 s.
  next_ = (now - next_ < spacing ? next_ : now) + spacing;
  // Copied rather than referenced, because pop_front destroys the string in order_.
  const std::string host = order_.front();
  order_.pop_front();
  auto line = lines_.find(host);
  const RefusalTicket ticket = line->second.front();
  line->second.pop_front();
  // A host whose line empties leaves lines_ and loses its marks. Otherwise it goes to the back of
  // order_, so host A with three tickets and host B with one are served A, B, A, A.
  if (line->second.empty()) {
    lines_.erase(line);
    forget_marks(host);
  } else {
    order_.push_back(host);
  }
  --waiting_;
  return ticket;
}

int RefusalPace::waiting(const std::string& host) const {
  auto it = lines_.find(host);
  return it == lines_.end() ? 0 : static_cast<int>(it->second.size());
}

// Marks are capped at kMarks across all hosts, and an empty address is never marked. The count
// rises only on a new insert, so marking the same address twice counts once.
void RefusalPace::mark(const std::string& host, const std::string& address) {
  if (marks_count_ >= kMarks || address.empty()) return;
  if (marks_[host].insert(address).second) ++marks_count_;
}

// The count falls only when an address was actually erased, and a host whose set empties is
// removed from marks_.
void RefusalPace::unmark(const std::string& host, const std::string& address) {
  auto it = marks_.find(host);
  if (it == marks_.end() || it->second.erase(address) == 0) return;
  --marks_count_;
  if (it->second.empty()) marks_.erase(it);
}

bool RefusalPace::marked(const std::string& host, const std::string& address) const {
  auto it = marks_.find(host);
  return it != marks_.end() && it->second.count(address) > 0;
}

// Subtracts the host's whole set at once, keeping marks_count_ equal to the sum of the set sizes.
void RefusalPace::forget_marks(const std::string& host) {
  auto it = marks_.find(host);
  if (it == marks_.end()) return;
  marks_count_ -= it->second.size();
  marks_.erase(it);
}

// Operations that start with '_' are excluded, as are the three named ones; an empty name also
// gives false.
bool checks_a_session(std::string_view operation) {
  if (operation.empty() || operation[0] == '_') return false;
  for (std::string_view none : {"register_user", "play_movie", "play_movie_from"})
    if (operation == none) return false;
  return true;
}

std::string refusal_report(long refused, long turned_away) {
  // Empty when nothing was refused or turned away, which report_loop takes as a sign to write
  // nothing.
  if (refused == 0 && turned_away == 0) return "";
  std::string line = "Refused " + std::to_string(refused) +
                     " calls that named no live session in the last minute";
  if (turned_away > 0)
    line += "; " + std::to_string(turned_away) +
            " more were turned away at once, too many being in wait";
  return line;
}

// With no writer given, lines go to trace.
RefusalGate::RefusalGate(std::chrono::milliseconds period, Writer write)
    : period_(period), write_(write ? std::move(write) : Writer(trace)) {}

// stopping_ is set under the mutex so that the reporter's wait predicate sees it. start_reporter
// also checks stopping_, so no reporter can start after this point.
RefusalGate::~RefusalGate() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  if (reporter_.joinable()) reporter_.join();
}

// The atomic check spares the lock while nothing is marked. A call is refused early only when the
// gate is full and this address was itself turned away earlier.
bool RefusalGate::turn_away_early(const std::string& host, const std::string& address,
                                  const RefusalRoom& room) {
  if (!any_marks_.load()) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  if (!pace_.full(host, room) || !pace_.marked(host, address)) return false;
  ++turned_away_;
  start_reporter();
  return true;
}

// Marking the address is what lets later calls from it be refused by turn_away_early before any
// session is looked at.
bool RefusalGate::turn_away(const std::string& host, const std::string& address,
                            const RefusalRoom& room) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!pace_.full(host, room)) return false;
  ++turned_away_;
  pace_.mark(host, address);
  any_marks_ = pace_.marks() > 0;
  start_reporter();
  return true;
}

// A caller that is let in loses its mark, so it is no longer refused early.
void RefusalGate::let_in(const std::string& host, const std::string& address) {
  if (!any_marks_.load()) return;
  std::lock_guard<std::mutex> hold(mutex_);
  pace_.unmark(host, address);
  any_marks_ = pace_.marks() > 0;
}

// Each refusal is counted for the period's report before its ticket is taken.
RefusalTicket RefusalGate::enter(const std::string& host) {
  std::lock_guard<std::mutex> hold(mutex_);
  ++refused_;
  start_reporter();
  return pace_.enter(host);
}

void RefusalGate::wait_turn(RefusalTicket ticket, int per_second) {
  std::unique_lock<std::mutex> hold(mutex_);
  // Whichever waiter is awake when a turn is due takes it, for whomever it
  // falls to; there is no thread of the gate's own to stop.
  for (;;) {
    // take_turn may forget a host's marks, so any_marks_ is refreshed here under the lock. A turn
    // that belongs to another ticket is parked in granted_, and the other waiters are woken so its
    // owner can find it.
    if (auto turn = pace_.take_turn(RefusalClock::now(), per_second)) {
      any_marks_ = pace_.marks() > 0;
      granted_.insert(*turn);
      if (*turn != ticket) turns_.notify_all();
    }
    if (granted_.erase(ticket)) return;
    turns_.wait_until(hold, pace_.next_turn());
  }
}

int RefusalGate::waiting() {
  std::lock_guard<std::mutex> hold(mutex_);
  return pace_.waiting();
}

// Must be called with mutex_ held. It starts the reporter thread once, and never after stopping_
// is set.
void RefusalGate::start_reporter() {
  if (!reporter_.joinable() && !stopping_) reporter_ = std::thread([this] { report_loop(); });
}

// next advances by whole periods from the start rather than from each wake-up, so report lines
// stay on a fixed beat. The counts are reset every period, even when no line is written.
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
