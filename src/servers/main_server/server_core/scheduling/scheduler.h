// scheduler.h -- the request scheduler's cycle: expiry, priorities, the
// monitor's report and placement, each pass under the server lock. Run from
// the background loop, or from tests.
#pragma once

#include "catalogue.h"
#include "config.h"
#include "scheduler_store.h"
#include "server_lock.h"

#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

// What the passes tell the monitor, and their saves.
class SchedulerEvents {
 public:
  virtual ~SchedulerEvents() = default;
  virtual void end(const std::string& movie) = 0;
  virtual void comment(const std::string& movie, const std::string& text) = 0;
  virtual void priority(const std::string& movie, float value) = 0;
  virtual void locked(const std::string& movie, int flag) = 0;
  virtual void save() = 0;
};

class Scheduler {
 public:
  Scheduler(ServerLock& lock, Catalogue& cat, const Config& config, SchedulerStore& store,
            SchedulerEvents& events);

  // One cycle: the four passes over the queue, each taking the lock itself
  // (the caller must not hold it). An empty queue makes no pass.
  void cycle();

  // The request's priority update of one pass: 0, or -1 when its chosen
  // server (not fixed) holds no copy. The lock is held.
  int update_priority(Request& r, std::int64_t now);

 private:
  // One usable video server's bandwidth figures, asked with the lock let go.
  struct AskedBandwidth {
    std::string name;
    const StorageServer* server;  // its identity when asked: compared, never followed
    std::shared_ptr<Gateway> gateway;
    sched::Bandwidth bw;
  };
  // What a placement pass asked of the gateways: the figures of the video
  // servers a request may choose from, and the copies whose servers said
  // that they hold them (confirmed) or did not (refused), each asked once.
  struct Asked {
    std::vector<AskedBandwidth> videos;
    std::unordered_set<CopyId> confirmed, refused;
  };
  // The video servers of one placement pass, in registry order, as found
  // after the bandwidths were asked.
  struct PassServers {
    std::vector<StorageServer*> servers;
    std::vector<sched::Bandwidth> bandwidths;  // one per server; not asked: not ok
    sched::PlacementPass placement;            // their copies, and what the pass did
    // The server's index, -1 when it is not one of them.
    long index_of(const StorageServer* v) const;
  };

  void expire_requests();
  void update_priorities();
  void report_priorities();
  void place_requests();

  // The steps of the placement pass, each called with the lock held.

  // Whether a request of the pass has no server yet: only then are the
  // video servers asked for their figures, to choose among them.
  bool choosing() const;
  // Whether a walk of the pass may evict: a server a request may take (its
  // named server lacking its copy; for a request without a server, every
  // usable one that lacks the movie) has less free space than those
  // requests may take there. Where all of them fit as it is, nothing is
  // asked.
  bool may_need_room() const;
  // With the lock let go, once for the pass: the figures of every usable
  // video server when a request chooses.
  void ask_figures(Asked& asked);
  // The copies the pass's placements would evict, in their walks' order,
  // were every copy not yet refused to stand in: those whose other copies
  // can change the choice.
  std::vector<CopyId> presumed_evictions(const std::vector<RequestQueue::Ticket>& tickets,
                                         const Asked& asked, std::int64_t now);
  // The questions of one round: for each movie of each copy that would go,
  // its first other copy not refused yet, unless one is confirmed already;
  // each copy once.
  std::vector<StandIn> questions(const std::vector<CopyId>& evicted, const Asked& asked) const;
  // Asks the copies' servers, with the lock let go, one server after the
  // other in the order first met, and notes each answer (a copy that its
  // server did not say it holds is refused, with its line).
  void ask_round(const std::vector<StandIn>& copies, Asked& asked);
  // The registry's video servers as they are now, each with the figures
  // asked of it when it is still the server asked (by name and identity),
  // and its copies weighed with those that counts lets stand in. A failed
  // query of the figures marks the server invalid.
  PassServers find_servers(const Asked& asked, std::int64_t now,
                           const std::function<bool(CopyId)>& counts);
  // The request (its movie still in the catalogue) as its choice sees it.
  sched::RequestView request_view(const Request& r, const PassServers& ps) const;
  // The choice for one request, carried out: its trace lines, the room
  // made, the server noted on the request, the download, or its lock.
  void place_request(Request& r, PassServers& ps, std::int64_t now);
  // Deletes the copies the placement evicts and recomputes its server's
  // capacity.
  void make_room(const PassServers& ps, const sched::Placement& p);
  // Starts the copy of r's movie onto v; once it started the pass counts
  // the new copy on v.
  DownloadStart download(Request& r, StorageServer& v, PassServers& ps);

  void lock_movie_if_needed(Request& r, StorageServer& v, std::int64_t now);
  void drop(Request& r, const std::string& comment);

  ServerLock& lock_;
  Catalogue& cat_;
  const Config& config_;
  SchedulerStore& store_;
  SchedulerEvents& events_;
};
