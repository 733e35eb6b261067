// session.h -- login sessions: a random number the client sends back, the
// user id, the current directory, the host that logged in and when the
// session was last used. A session unused for longer than the idle limit
// ends, and is remembered as ended for one more idle limit, so that its
// client is told so at once; sessions are never saved.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class directory;

using SessionClock = std::chrono::steady_clock;

struct context {
  std::uint32_t number = 0;
  directory* current_dir = nullptr;
  int user_id = -1;
  std::string host;  // the caller's host at log-in; empty within the process
  SessionClock::time_point last_used{};
  // The last few connections it logged in or was let in over, the latest
  // last: a client whose threads share the broker's connections may use
  // any of them.
  std::vector<std::string> carriers;
};

// A client's call as the sessions see it: where it comes from, when, and
// how long a session may lie unused.
struct SessionCall {
  std::string host;     // in one form for each host (broker::peer_host)
  std::string address;  // the connection: the peer address, port and all
  SessionClock::time_point now = SessionClock::now();
  std::chrono::seconds idle_limit{86400};
};

class SessionTable {
 public:
  // A new session with a random number in 1 ... 2^31 - 1 that no other
  // session has or had within the memory of ended ones, bound to the call's
  // host; null when no random number can be had. Sessions idle past the
  // limit are swept out now and then here, so that the table holds no more
  // than the log-ins of one idle limit, and the ended ones no more than
  // those of the idle limit before.
  context* create_context(directory* start, int uid, const SessionCall& call = {});
  // The session of that number, or null (0 and negatives never match). For
  // the server's own continuation of a call: no host, no idle check.
  context* check_context(long number);
  // Whether the number names a session of the call's host that ended unused
  // at most one idle limit ago; a session found idle past the limit ends
  // here first. Such a call is no guess: the number was this host's.
  bool ended(long number, const SessionCall& call);
  // How many connections carry one session at most.
  static constexpr std::size_t kCarriers = 8;
  // Whether the call's connection is one of the last kCarriers over which
  // the live session of that number, of the call's host, logged in or was
  // let in.
  bool carries(long number, const SessionCall& call) const;
  // The connection carries no session from now on.
  void forget_connection(const std::string& address);
  // The session a client's call names, or null: when no session has the
  // number, when it was unused for longer than the idle limit (it then
  // ends), or when it logged in from another host. Only a call that is let
  // in counts as a use.
  context* use_context(long number, const SessionCall& call);
  // Ends every session unused for longer than the limit and forgets those
  // ended more than one idle limit ago; how many ended now.
  std::size_t end_idle(const SessionCall& call);
  std::size_t size() const { return sessions_.size(); }
  std::size_t ended_size() const { return ended_.size(); }
  // Every session standing in top or below it moves to to: top is a
  // subtree that has just been taken out of the tree.
  void invalidate_subtree(const directory* top, directory* to);

 private:
  using Sessions = std::unordered_map<std::uint32_t, context>;
  struct Ended {
    std::string host;
    SessionClock::time_point forget_at;
  };
  Sessions::iterator end(Sessions::iterator it, const SessionCall& call);
  void carry(context& c, const std::string& address);
  void uncarry(std::uint32_t number, const std::string& address);  // from carried_ only

  Sessions sessions_;
  std::unordered_map<std::uint32_t, Ended> ended_;
  // Each connection and the live sessions it carries: the other side of
  // their carriers, so at most kCarriers entries for each session.
  std::unordered_map<std::string, std::vector<std::uint32_t>> carried_;
  SessionClock::time_point last_sweep_{};
};
