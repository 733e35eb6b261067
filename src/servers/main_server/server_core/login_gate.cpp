// login_gate.cpp -- bounded waits for a log-in's place.
#include "login_gate.h"

// Draws the next ticket under the mutex and asks the line about it: placed returns it at once,
// turned away returns none, and only a queued ticket waits, up to `wait`, for give_back to mark it
// given.
std::optional<LoginTicket> LoginGate::take(const std::string& host, const LoginRoom& room,
                                           std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> hold(mutex_);
  const LoginTicket ticket = ++last_;
  switch (line_.arrive(host, ticket, room)) {
    case LoginLine::Arrival::placed: return ticket;
    case LoginLine::Arrival::turned_away: return std::nullopt;
    case LoginLine::Arrival::queued: break;
  }
  const auto until = std::chrono::steady_clock::now() + wait;
  // The predicate reads given_, which give_back fills under this same mutex, so a wake meant for
  // another ticket only rechecks and waits on.
  placed_.wait_until(hold, until, [&] { return given_.count(ticket) > 0; });
  // A place given at the last moment is taken all the same.
  if (given_.erase(ticket)) return ticket;
  // Timed out unplaced: the ticket is withdrawn from the line, since no caller waits for it any
  // more.
  line_.leave(host, ticket);
  return std::nullopt;
}

void LoginGate::give_back(const std::string& host, const LoginRoom& room) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The line hands the returned place on and names the queued tickets it placed; none placed
    // means no one is woken.
    const std::vector<LoginTicket> placed = line_.give_back(host, room);
    if (placed.empty()) return;
    given_.insert(placed.begin(), placed.end());
  }
  // Notified after the lock is released, so woken takers can take the mutex at once.
  placed_.notify_all();
}

int LoginGate::places() {
  std::lock_guard<std::mutex> hold(mutex_);
  return line_.places();
}

int LoginGate::queued() {
  std::lock_guard<std::mutex> hold(mutex_);
  return line_.queued();
}

LoginPlace::LoginPlace(LoginGate& gate, std::string host, const LoginRoom& room,
                       std::chrono::milliseconds wait)
    : gate_(gate), host_(std::move(host)), room_(room),
      held_(gate_.take(host_, room_, wait).has_value()) {}

LoginPlace::~LoginPlace() { give_back(); }

// held_ is cleared, so a later call, or the destructor after an explicit call, gives nothing back
// twice.
void LoginPlace::give_back() {
  if (held_) gate_.give_back(host_, room_);
  held_ = false;
}
