// login_line.cpp -- places and queues of log-ins, host by host.
#include "login_line.h"

#include <algorithm>

LoginLine::Arrival LoginLine::arrive(const std::string& host, LoginTicket ticket,
                                     const LoginRoom& room) {
  const bool first_of_host = queued(host) == 0;
  if (first_of_host && host_has_room(host, room) && places_total_ < room.places_in_all) {
    ++places_[host];
    ++places_total_;
    return Arrival::placed;
  }
  if (queued(host) >= room.queue_per_host || queued_total_ >= room.queue_in_all)
    return Arrival::turned_away;
  if (first_of_host) order_.push_back(host);
  queues_[host].push_back(ticket);
  ++queued_total_;
  return Arrival::queued;
}

std::vector<LoginTicket> LoginLine::give_back(const std::string& host, const LoginRoom& room) {
  auto held = places_.find(host);
  if (held != places_.end()) {
    --places_total_;
    if (--held->second == 0) places_.erase(held);
  }
  return place_waiting(room);
}

bool LoginLine::leave(const std::string& host, LoginTicket ticket) {
  auto queue = queues_.find(host);
  if (queue == queues_.end()) return false;
  auto at = std::find(queue->second.begin(), queue->second.end(), ticket);
  if (at == queue->second.end()) return false;
  queue->second.erase(at);
  --queued_total_;
  if (queue->second.empty()) {
    queues_.erase(queue);
    order_.erase(std::find(order_.begin(), order_.end(), host));
  }
  return true;
}

int LoginLine::places(const std::string& host) const {
  auto it = places_.find(host);
  return it == places_.end() ? 0 : it->second;
}

int LoginLine::queued(const std::string& host) const {
  auto it = queues_.find(host);
  return it == queues_.end() ? 0 : static_cast<int>(it->second.size());
}

bool LoginLine::host_has_room(const std::string& host, const LoginRoom& room) const {
  return places(host) < room.places_per_host;
}

// While a place is free in all, the first host in turn whose own places
// are not all held gets one for its oldest log-in and goes to the back of
// the turns if more of its log-ins wait. Hosts whose places are all held
// keep their turn for when one of theirs frees.
std::vector<LoginTicket> LoginLine::place_waiting(const LoginRoom& room) {
  std::vector<LoginTicket> placed;
  while (places_total_ < room.places_in_all) {
    auto next = std::find_if(order_.begin(), order_.end(),
                             [&](const std::string& h) { return host_has_room(h, room); });
    if (next == order_.end()) break;
    const std::string host = *next;
    order_.erase(next);
    std::deque<LoginTicket>& queue = queues_[host];
    placed.push_back(queue.front());
    queue.pop_front();
    --queued_total_;
    ++places_[host];
    ++places_total_;
    if (queue.empty())
      queues_.erase(host);
    else
      order_.push_back(host);
  }
  return placed;
}
