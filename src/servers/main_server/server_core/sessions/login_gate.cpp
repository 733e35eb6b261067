// login_gate.cpp -- bounded waits for a log-in's place.
#include "login_gate.h"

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
  std::condition_variable placed;
  waiting_[ticket] = &placed;
  placed.wait_until(hold, until, [&] { return given_.count(ticket) > 0; });
  waiting_.erase(ticket);
  // A place given at the last moment is taken all the same.
  if (given_.erase(ticket)) return ticket;
  line_.leave(host, ticket);
  return std::nullopt;
}

void LoginGate::give_back(const std::string& host, const LoginRoom& room) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Notified with the lock held: the waiter's condition variable lives
  // only as long as its wait, which ends under the lock.
  for (LoginTicket placed : line_.give_back(host, room)) {
    given_.insert(placed);
    auto waiter = waiting_.find(placed);
    if (waiter != waiting_.end()) waiter->second->notify_one();
  }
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

void LoginPlace::give_back() {
  if (held_) gate_.give_back(host_, room_);
  held_ = false;
}
