// refusal_gate.h -- the pace of answers to calls that guess: a session
// number that names no live session, a log-in with a wrong name or
// password. A stranger who could ask freely would find the answer by
// trying; refusals are therefore given no faster than a rate across all
// callers together. The hosts take the turns one after another, so that a
// flood from one host delays only that host's own refusals, and the
// refusals that wait are bounded for each host and in all. Each kind of
// guess has a gate of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

using RefusalClock = std::chrono::steady_clock;
// A refusal's place, in the order they came.
using RefusalTicket = std::uint64_t;

// How many refusals may wait at once: of one host, and of all hosts.
struct RefusalRoom {
  int per_host = 16;
  int in_all = 64;
};

// Whose turn comes when, over plain times. A host is the caller's host in
// its one form (broker::peer_host).
class RefusalPace {
 public:
  // Whether a refusal to host finds no room: per_host of that host's, or
  // in_all of all, are waiting.
  bool full(const std::string& host, const RefusalRoom& room) const;
  // A refusal to host joins the end of its host's line.
  RefusalTicket enter(const std::string& host);
  // A ticket of host's line that has not had its turn leaves it: its call
  // was let in after all.
  void leave(const std::string& host, RefusalTicket ticket);
  // The turn due at now, if any: none while nothing waits or the last turn
  // was less than 1/per_second ago; else the oldest refusal of the host
  // whose turn it is. Hosts take turns in the order they came to wait, and
  // a host with more waiting goes to the back. No turn is saved up while
  // the gate is idle, and none is lost to a waiter that wakes a little late.
  std::optional<RefusalTicket> take_turn(RefusalClock::time_point now, int per_second);
  // When the next turn may be taken.
  RefusalClock::time_point next_turn() const { return next_; }
  int waiting() const { return waiting_; }
  int waiting(const std::string& host) const;

  // The connections (peer addresses, port and all) of a host that were
  // turned away while its room was full, so that their next calls can be
  // turned away before they are dispatched: at most kMarks in all, and
  // forgotten once the host has none waiting.
  static constexpr std::size_t kMarks = 16384;
  void mark(const std::string& host, const std::string& address);
  void unmark(const std::string& host, const std::string& address);
  bool marked(const std::string& host, const std::string& address) const;
  std::size_t marks() const { return marks_count_; }

 private:
  void forget_marks(const std::string& host);

  std::map<std::string, std::deque<RefusalTicket>> lines_;  // oldest first
  std::deque<std::string> order_;  // the hosts in lines_, whose turn comes first first
  RefusalTicket last_ = 0;
  int waiting_ = 0;
  RefusalClock::time_point next_{};
  std::map<std::string, std::set<std::string>> marks_;
  std::size_t marks_count_ = 0;
};

// Whether a call of the operation (as the broker names it) checks a
// session, so that it may be turned away before dispatch: a log-in names
// none, nor do the plays, which check none, nor the broker's own
// operations ("_non_existent" and the like).
bool checks_a_session(std::string_view operation);

// The line a period of refusals writes: empty when there were none. what
// names the refused calls.
std::string refusal_report(long refused, long turned_away,
                           const std::string& what = "calls that named no live session");

// The pace shared by every dispatch thread, and the line each minute with
// refusals writes (from a thread of its own, started by the first one).
class RefusalGate {
 public:
  using Writer = std::function<void(const std::string&)>;
  // Tests shorten the period and catch the lines; the server writes trace
  // lines each minute.
  explicit RefusalGate(std::chrono::milliseconds period = std::chrono::minutes(1),
                       Writer write = {},
                       std::string what = "calls that named no live session");
  ~RefusalGate();
  RefusalGate(const RefusalGate&) = delete;
  RefusalGate& operator=(const RefusalGate&) = delete;

  // Before a call is dispatched, with no other lock held: true (counted)
  // when its host's room or all rooms are full and its connection was
  // turned away before. Such a call never reaches the server lock, so a
  // flood that asks again at once queues no other caller behind it.
  bool turn_away_early(const std::string& host, const std::string& address,
                       const RefusalRoom& room);
  // RefusalPace::full, counted and the connection marked when true.
  bool turn_away(const std::string& host, const std::string& address, const RefusalRoom& room);
  // A call let in, or a log-in made over its connection: the connection is
  // no longer marked.
  void let_in(const std::string& host, const std::string& address);
  // RefusalPace::enter, counted.
  RefusalTicket enter(const std::string& host);
  // A call turned away at once by a bound of its own (a log-in's queue):
  // counted in the minute's line.
  void count_turned_away();
  // For a call that may still be let in: a place in host's line, taken
  // before the call is looked at, or none (counted as turned away) when the
  // room is full. A place is either given back or waited out as a refusal;
  // RefusalPlace does one or the other.
  std::optional<RefusalTicket> hold_place(const std::string& host, const RefusalRoom& room);
  void give_back(const std::string& host, RefusalTicket ticket);
  // A place's call is refused: counted, and it waits for its turn.
  void wait_refused(RefusalTicket ticket, int per_second);
  // Waits for the ticket's turn, per_second turns a second at most in all.
  // Never called with the server lock held.
  void wait_turn(RefusalTicket ticket, int per_second);
  int waiting();

 private:
  void start_reporter();  // mutex_ held
  void report_loop();

  const std::chrono::milliseconds period_;
  const Writer write_;
  const std::string what_;
  std::mutex mutex_;
  RefusalPace pace_;
  std::set<RefusalTicket> granted_;  // turns taken, their waiters not yet gone
  std::condition_variable turns_;
  long refused_ = 0, turned_away_ = 0;  // since the last line
  std::atomic<bool> any_marks_{false};  // read without the mutex by let_in
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread reporter_;
};

// One call's place in its host's line while the call is looked at: taken
// before, so that a quick answer for a full room says nothing of what the
// call named, and so that the room bounds the calls of one host under
// examination (a log-in's hash among them). Given back when its holder
// goes without refuse_at_turn, for a call let in or failed by the server.
class RefusalPlace {
 public:
  RefusalPlace(RefusalGate& gate, std::string host, const RefusalRoom& room);
  ~RefusalPlace();
  RefusalPlace(const RefusalPlace&) = delete;
  RefusalPlace& operator=(const RefusalPlace&) = delete;

  // False when the room was full: the call is to be turned away.
  bool held() const { return ticket_.has_value(); }
  // The call is refused: returns at its turn. Never called with the server
  // lock held.
  void refuse_at_turn(int per_second);
  // The call is let in: the place is free at once.
  void give_back();

 private:
  RefusalGate& gate_;
  const std::string host_;
  std::optional<RefusalTicket> ticket_;
};
