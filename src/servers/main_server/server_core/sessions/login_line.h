// login_line.h -- who may be looked at when, among log-ins that come at
// once, over plain values. A log-in's password hash takes tens of
// milliseconds and a wrong one then waits for its paced turn; so each host
// has a few places, each held from the look to the answer, and the log-ins
// beyond them wait in their host's queue for a place rather than being
// turned away. The queues are bounded, of each host and in all, and so are
// the places in all; when those are full, the hosts that wait take the
// places that free one after another, so that many log-ins of one host
// never hold up another host's.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

using LoginTicket = std::uint64_t;

struct LoginRoom {
  int places_per_host = 8;  // log-ins of one host looked at or waiting for their refusal at once
  int places_in_all = 32;   // and of all hosts
  int queue_per_host = 128; // log-ins of one host waiting for a place
  int queue_in_all = 512;   // and of all hosts
};

class LoginLine {
 public:
  enum class Arrival {
    placed,      // it has a place: look at it now
    queued,      // it waits for a place (given by give_back)
    turned_away  // its host's queue, or every queue, is full
  };
  // A log-in of host comes. It is placed at once only when its host has a
  // free place and nothing of its host waits before it, and a place is
  // free in all.
  Arrival arrive(const std::string& host, LoginTicket ticket, const LoginRoom& room);
  // host's log-in was answered: its place is free. The queued log-ins that
  // now have places, in the order they get them.
  std::vector<LoginTicket> give_back(const std::string& host, const LoginRoom& room);
  // A queued log-in of host stops waiting (its wait is over): true when it
  // left the queue, false when it is not queued (it had its place given
  // meanwhile, and must give it back).
  bool leave(const std::string& host, LoginTicket ticket);

  int places() const { return places_total_; }
  int places(const std::string& host) const;
  int queued() const { return queued_total_; }
  int queued(const std::string& host) const;

 private:
  bool host_has_room(const std::string& host, const LoginRoom& room) const;
  std::vector<LoginTicket> place_waiting(const LoginRoom& room);

  std::map<std::string, int> places_;  // held, by host; no entry when none
  std::map<std::string, std::deque<LoginTicket>> queues_;  // oldest first
  std::deque<std::string> order_;  // hosts in queues_, whose turn comes first first
  int places_total_ = 0;
  int queued_total_ = 0;
};
