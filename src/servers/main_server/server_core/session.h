// session.h -- login sessions: a random number the client sends back, the
// user id, the current directory, the host that logged in and when the
// session was last used. A session unused for longer than the idle limit
// ends; sessions are never saved.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

class directory;

using SessionClock = std::chrono::steady_clock;

struct context {
  std::uint32_t number = 0;
  directory* current_dir = nullptr;
  int user_id = -1;
  std::string host;  // the caller's host at log-in; empty within the process
  SessionClock::time_point last_used{};
};

// A client's call as the sessions see it: where it comes from, when, and
// how long a session may lie unused.
struct SessionCall {
  std::string host;
  SessionClock::time_point now = SessionClock::now();
  std::chrono::seconds idle_limit{86400};
};

class SessionTable {
 public:
  // A new session with a random number in 1 ... 2^31 - 1 that no other
  // session has, bound to the call's host; null when no random number can
  // be had. Sessions idle past the limit are swept out now and then here,
  // so that the table holds no more than the log-ins of one idle limit.
  context* create_context(directory* start, int uid, const SessionCall& call = {});
  // The session of that number, or null (0 and negatives never match). For
  // the server's own continuation of a call: no host, no idle check.
  context* check_context(long number);
  // The session a client's call names, or null: when no session has the
  // number, when it was unused for longer than the idle limit (it is then
  // removed), or when it logged in from another host. Only a call that is
  // let in counts as a use.
  context* use_context(long number, const SessionCall& call);
  // Removes every session unused for longer than the limit; how many.
  std::size_t end_idle(const SessionCall& call);
  std::size_t size() const { return sessions_.size(); }
  // Every session standing in top or below it moves to to: top is a
  // subtree that has just been taken out of the tree.
  void invalidate_subtree(const directory* top, directory* to);

 private:
  std::unordered_map<std::uint32_t, context> sessions_;
  SessionClock::time_point last_sweep_{};
};
