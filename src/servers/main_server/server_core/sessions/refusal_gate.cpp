// refusal_gate.cpp -- turns for refusals host by host, their waits, and the
// minute's line.
#include "refusal_gate.h"

#include "trace.h"

#include <algorithm>

// Only waiting tickets count. With per_host 16 and in_all 64, a host with 16 waiting is full even
// when only 16 wait in all.
bool RefusalPace::full(const std::string& host, const RefusalRoom& room) const {
  return waiting_ >= room.in_all || waiting(host) >= room.per_host;
}

RefusalTicket RefusalPace::enter(const std::string& host) {
  std::deque<RefusalTicket>& line = lines_[host];
  // A host joins the turn order only when its line starts empty, so order_ holds each host with a
  // line exactly once.
  if (line.empty()) order_.push_back(host);
  // Tickets rise from 1 across all hosts, so they never repeat within one pace.
  line.push_back(++last_);
  ++waiting_;
  return last_;
}

void RefusalPace::leave(const std::string& host, RefusalTicket ticket) {
  auto line = lines_.find(host);
  if (line == lines_.end()) return;
  auto at = std::find(line->second.begin(), line->second.end(), ticket);
  if (at == line->second.end()) return;
  line->second.erase(at);
  --waiting_;
  // A host with an empty line leaves the turn order, and its marked connections are forgotten.
  if (!line->second.empty()) return;
  lines_.erase(line);
  order_.erase(std::find(order_.begin(), order_.end(), host));
  forget_marks(host);
}

std::optional<RefusalTicket> RefusalPace::take_turn(RefusalClock::time_point now,
                                                    int per_second) {
  if (order_.empty() || now < next_) return std::nullopt;
  // Turns are spaced 1/per_second apart. For per_second 4 the spacing is 250 ms, and zero or a
  // negative rate counts as 1, giving 1 s.
  const auto spacing = std::chrono::duration_cast<RefusalClock::duration>(
                           std::chrono::seconds(1)) / std::max(per_second, 1);
  // Take spacing 250 ms and next_ at 1000 ms. At now 1100 the next turn is 1250, so a late waiter
  // loses no slot. At now 2000 it is 2250, so idle time saves up no turns.
  next_ = (now - next_ < spacing ? next_ : now) + spacing;
  const std::string host = order_.front();
  order_.pop_front();
  auto line = lines_.find(host);
  // The front host of order_ always has a non-empty line, since hosts leave order_ when their line
  // empties.
  const RefusalTicket ticket = line->second.front();
  line->second.pop_front();
  if (line->second.empty()) {
    lines_.erase(line);
    forget_marks(host);
  } else {
    // A host with more waiting goes to the back, so hosts take turns in rotation.
    order_.push_back(host);
  }
  --waiting_;
  return ticket;
}

int RefusalPace::waiting(const std::string& host) const {
  auto it = lines_.find(host);
  return it == lines_.end() ? 0 : static_cast<int>(it->second.size());
}

void RefusalPace::mark(const std::string& host, const std::string& address) {
  // Once kMarks connections are marked, further ones are not marked and so are never turned away
  // early. An empty address is never marked.
  if (marks_count_ >= kMarks || address.empty()) return;
  // Only a newly inserted address is counted, so marking the same connection twice leaves the
  // count unchanged.
  if (marks_[host].insert(address).second) ++marks_count_;
}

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

void RefusalPace::forget_marks(const std::string& host) {
  auto it = marks_.find(host);
  if (it == marks_.end()) return;
  // Subtracting the set's size keeps marks_count_ equal to the number of addresses in all sets.
  marks_count_ -= it->second.size();
  marks_.erase(it);
}

bool checks_a_session(std::string_view operation) {
  // Empty names and names beginning with '_' are the broker's own operations and check no session.
  if (operation.empty() || operation[0] == '_') return false;
  for (std::string_view none : {"register_user", "play_movie", "play_movie_from"})
    if (operation == none) return false;
  return true;
}

std::string refusal_report(long refused, long turned_away, const std::string& what) {
  // For refused 3 and turned_away 0 the line is "Refused 3 calls that named no live session in the
  // last minute". With both at 0 it is empty, and the reporter writes nothing.
  if (refused == 0 && turned_away == 0) return "";
  std::string line = "Refused " + std::to_string(refused) + " " + what + " in the last minute";
  if (turned_away > 0)
    line += "; " + std::to_string(turned_away) +
            " more were turned away at once, too many being in wait";
  return line;
}

RefusalGate::RefusalGate(std::chrono::milliseconds period, Writer write, std::string what)
    : period_(period), write_(write ? std::move(write) : Writer(trace)), what_(std::move(what)) {}

RefusalGate::~RefusalGate() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // stopping_ is set under the mutex so that the reporter's wait predicate cannot miss it
    // between its check and its sleep.
    stopping_ = true;
  }
  stop_.notify_all();
  if (reporter_.joinable()) reporter_.join();
}

bool RefusalGate::turn_away_early(const std::string& host, const std::string& address,
                                  const RefusalRoom& room) {
  // The atomic lets calls skip the mutex while no connection is marked.
  if (!any_marks_.load()) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  // A call is turned away early only when its room is full and its own connection is marked.
  if (!pace_.full(host, room) || !pace_.marked(host, address)) return false;
  ++turned_away_;
  start_reporter();
  return true;
}

bool RefusalGate::turn_away(const std::string& host, const std::string& address,
                            const RefusalRoom& room) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!pace_.full(host, room)) return false;
  ++turned_away_;
  pace_.mark(host, address);
  // any_marks_ is refreshed under the mutex after every change to the marks.
  any_marks_ = pace_.marks() > 0;
  start_reporter();
  return true;
}

void RefusalGate::let_in(const std::string& host, const std::string& address) {
  if (!any_marks_.load()) return;
  std::lock_guard<std::mutex> hold(mutex_);
  pace_.unmark(host, address);
  any_marks_ = pace_.marks() > 0;
}

RefusalTicket RefusalGate::enter(const std::string& host) {
  std::lock_guard<std::mutex> hold(mutex_);
  ++refused_;
  start_reporter();
  // Entering a line counts as a refusal in the period's report.
  return pace_.enter(host);
}

void RefusalGate::count_turned_away() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++turned_away_;
  start_reporter();
}

std::optional<RefusalTicket> RefusalGate::hold_place(const std::string& host,
                                                     const RefusalRoom& room) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (pace_.full(host, room)) {
    ++turned_away_;
    start_reporter();
    return std::nullopt;
  }
  return pace_.enter(host);
}

void RefusalGate::give_back(const std::string& host, RefusalTicket ticket) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Its turn may have come while its call was looked at; then it is gone
  // from the line already.
  if (granted_.erase(ticket) == 0) pace_.leave(host, ticket);
  // Leaving may have emptied the host's line and dropped its marks.
  any_marks_ = pace_.marks() > 0;
}

void RefusalGate::wait_refused(RefusalTicket ticket, int per_second) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ++refused_;
    start_reporter();
  }
  wait_turn(ticket, per_second);
}

void RefusalGate::wait_turn(RefusalTicket ticket, int per_second) {
  std::unique_lock<std::mutex> hold(mutex_);
  // Whichever waiter is awake when a turn is due takes it, for whomever it
  // falls to; there is no thread of the gate's own to stop. A waiter whose
  // turn came before it came to wait takes none for the others.
  for (;;) {
    // Another waiter may have taken this ticket's turn already.
    if (granted_.erase(ticket)) return;
    if (auto turn = pace_.take_turn(RefusalClock::now(), per_second)) {
      any_marks_ = pace_.marks() > 0;
      granted_.insert(*turn);
      // Only a turn that fell to another ticket wakes the waiters; this waiter's own turn is found
      // just below.
      if (*turn != ticket) turns_.notify_all();
    }
    if (granted_.erase(ticket)) return;
    // The wait lasts until the next turn is due, or until another waiter hands out a turn.
    turns_.wait_until(hold, pace_.next_turn());
  }
}

int RefusalGate::waiting() {
  std::lock_guard<std::mutex> hold(mutex_);
  return pace_.waiting();
}

void RefusalGate::start_reporter() {
  // The reporter is started once, lazily and under the mutex, and never after the gate has begun
  // stopping.
  if (!reporter_.joinable() && !stopping_) reporter_ = std::thread([this] { report_loop(); });
}

void RefusalGate::report_loop() {
  std::unique_lock<std::mutex> hold(mutex_);
  auto next = RefusalClock::now() + period_;
  // Adding to next, not to now, keeps reports one period apart however long a write takes.
  while (!stop_.wait_until(hold, next, [this] { return stopping_; })) {
    next += period_;
    const std::string line = refusal_report(refused_, turned_away_, what_);
    // The counts are reset every period, even when there is nothing to write.
    refused_ = turned_away_ = 0;
    if (line.empty()) continue;
    // Written unlocked: a slow standard output must not hold up the turns.
    hold.unlock();
    write_(line);
    hold.lock();
  }
}

RefusalPlace::RefusalPlace(RefusalGate& gate, std::string host, const RefusalRoom& room)
    : gate_(gate), host_(std::move(host)), ticket_(gate_.hold_place(host_, room)) {}

RefusalPlace::~RefusalPlace() { give_back(); }

void RefusalPlace::give_back() {
  if (ticket_) gate_.give_back(host_, *ticket_);
  // Resetting makes a second give_back, or the destructor after one, do nothing.
  ticket_.reset();
}

void RefusalPlace::refuse_at_turn(int per_second) {
  if (!ticket_) return;
  const RefusalTicket ticket = *ticket_;
  // The ticket is cleared before the wait, so the destructor does not give back a place that the
  // wait has consumed.
  ticket_.reset();
  gate_.wait_refused(ticket, per_second);
}
