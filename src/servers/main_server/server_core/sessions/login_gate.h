// login_gate.h -- the waits of log-ins for a place to be looked at, shared
// by every dispatch thread: the order is LoginLine's, each wait is
// bounded, and the gate's own lock is never held while a log-in waits.
#pragma once

#include "login_line.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

class LoginGate {
 public:
  // Waits at most wait for a place for a log-in of host: its ticket, or
  // none when it was turned away (the queue full at its coming, or the wait
  // over). Never called with the server lock held.
  std::optional<LoginTicket> take(const std::string& host, const LoginRoom& room,
                                  std::chrono::milliseconds wait);
  // A placed log-in of host was answered: its place goes to the next in turn.
  void give_back(const std::string& host, const LoginRoom& room);
  int places();
  int queued();

 private:
  std::mutex mutex_;
  LoginLine line_;
  // Each queued log-in's own wake-up, so that a freed place wakes only the
  // log-in it goes to, not every one that waits.
  std::map<LoginTicket, std::condition_variable*> waiting_;
  std::set<LoginTicket> given_;  // queued log-ins given a place, not yet awake
  LoginTicket last_ = 0;
};

// One log-in's place while it is looked at and, refused, until its paced
// answer: given back when its holder goes.
class LoginPlace {
 public:
  LoginPlace(LoginGate& gate, std::string host, const LoginRoom& room,
             std::chrono::milliseconds wait);
  ~LoginPlace();
  LoginPlace(const LoginPlace&) = delete;
  LoginPlace& operator=(const LoginPlace&) = delete;

  // False when the log-in was turned away: it is answered so at once.
  bool held() const { return held_; }
  // The log-in was let in: its place is free at once.
  void give_back();

 private:
  LoginGate& gate_;
  const std::string host_;
  const LoginRoom room_;
  bool held_ = false;
};
