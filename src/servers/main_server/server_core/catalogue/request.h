// request.h -- play requests (a user wants a movie on a video server by a
// play time), the queue that owns them, and the list of movies with a
// locked copy. Plain values under the server lock.
#pragma once

#include "calendar.h"
#include "priority.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class movie;
struct StorageServer;
struct Catalogue;

struct RequestPriority {
  float base = 0;         // the movie's admin weight when requested
  float time_weight = 0;  // of the last scheduler pass
  float spare = 0;        // carried through the save file only
  float value = 0;        // not saved: 0 until the first pass
};

struct Request {
  long id = 0;
  // Process-unique: tells a request apart from a later one that got the
  // same id after a cancel.
  std::uint64_t serial = 0;
  movie* associated_movie = nullptr;  // null once the movie is deleted
  std::string movie_name;             // kept for messages after that
  std::int64_t request_time = sched::kInvalidTime;  // Unix seconds
  std::int64_t play_time = sched::kInvalidTime;
  int requestor_id = -1;
  StorageServer* system_chosen = nullptr;
  int fixed = 0;  // 1 when the requester named the server
  RequestPriority priority;
  // Among its movie's requests of equal play time the lower stands first;
  // set by the queue.
  std::int64_t tie_rank = 0;
};

// The queue in registration (or load) order, with an id -> request map and
// the ids' lowest-free set.
class RequestQueue {
 public:
  using List = std::list<std::unique_ptr<Request>>;

  // The lowest free id, 0 when every id is taken.
  long lowest_free_id() const { return ids_.lowest_free(); }
  // Appends r, which carries a free id; it gets its serial here. False (r
  // dropped) when the id is taken or out of range. In its movie's list it
  // follows the requests of equal play time (a load keeps the saved order).
  bool append(std::unique_ptr<Request> r);
  // The same for a request just made: it goes before the requests of equal
  // play time, so that these stand newest first.
  bool append_newest(std::unique_ptr<Request> r);
  Request* find(long id) const;
  // The request of that id, when it is still the one of that serial.
  Request* find(long id, std::uint64_t serial) const;
  // Takes r out of the queue and hands it back; null when it is not queued.
  std::unique_ptr<Request> remove(const Request* r);

  const List& list() const { return list_; }
  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }

  // The requests of m, ordered by play time (equal times as appended).
  std::vector<Request*> of_movie(const movie* m) const;
  // The same for every movie at once, in one pass over the queue.
  std::unordered_map<const movie*, std::vector<Request*>> by_movie() const;

  // A pass's view of the queue when it starts: ids and serials, so that each
  // request is found again after an unlocked section.
  struct Ticket {
    long id;
    std::uint64_t serial;
  };
  std::vector<Ticket> tickets() const;

 private:
  List list_;
  std::unordered_map<long, List::iterator> by_id_;
  bool add(std::unique_ptr<Request> r, std::int64_t tie_rank);

  sched::RequestIds ids_;
  std::uint64_t next_serial_ = 1;
  // Ranks handed out at either end: later appends rank after every earlier
  // one, newest ones before.
  std::int64_t last_rank_ = 0, first_rank_ = 0;
};

// The movies with a locked copy, in the order they were last locked; each
// at most once.
class LockedMovies {
 public:
  void move_to_end(movie* m);
  void remove(const movie* m);
  bool contains(const movie* m) const;
  const std::vector<movie*>& list() const { return list_; }

 private:
  std::vector<movie*> list_;
};

// A movie about to be deleted: its requests lose it (keeping its name for
// their messages) and it leaves the locked list.
void forget_movie(RequestQueue& q, LockedMovies& locked, movie* m);

// The name for a request's messages: its movie's, or the one it kept.
std::string request_movie_name(const Request& r);
