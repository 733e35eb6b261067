// placement.h -- where a requested movie goes and which copies give way:
// the placement score and eviction over plain descriptions of the video
// servers and their stored copies, for one scheduler pass, and what each
// request of the pass gets from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sched {

constexpr int64_t kMegabyte = 1048576;

// One stored copy on a video server, in the server's list order.
struct CopyView {
  uint64_t id = 0;     // the caller's handle of the record (its serial number)
  uint64_t movie = 0;  // the movie's identity (its record's first movie)
  int64_t size = 0;    // bytes
  float priority = 0;
  bool locked_in_force = false;  // locked, with a lock time earlier than now
  bool uploading = false;
  bool busy = false;     // a copy of it is running
  bool invalid = false;  // marked invalid: it holds nothing a movie can be read from
  // Its server said in this pass that it holds the file: only then can it
  // stand in for a movie's copy elsewhere.
  bool confirmed = false;
};

// A movie with no complete copy on an archive server, and the copy that
// holds it (its position in ServerView::copies).
struct UnarchivedMovie {
  uint32_t copy = 0;
  uint64_t movie = 0;
};

struct ServerView {
  bool attached = true;
  bool valid = true;
  int64_t total_capacity = 0;  // megabytes
  int64_t free_bytes = 0;      // its current capacity, in bytes
  std::vector<CopyView> copies;
  // The movies its copies hold (a record's movies: the names copy_movie
  // made share it) that have no complete copy on an archive server. For
  // each of them only a complete copy on another video server can stand in.
  std::vector<UnarchivedMovie> unarchived;
};

// A server's two bandwidth figures, asked of its gateway; ok false when the
// query failed.
struct Bandwidth {
  bool ok = false;
  int64_t total = 0;
  int64_t current = 0;  // in use
};

struct PlacementParams {
  float threshold = 0.2f;             // a copy gives way only below prio - threshold
  float already_stored_bonus = 0.2f;
};

// What a placement decided: the server (an index into the pass's servers,
// -1 for none) and the ids of the copies to delete there, lowest priority
// first.
struct Placement {
  int server = -1;
  std::vector<uint64_t> evicted;
};

// The registered server with the largest current capacity, the earliest
// among equals; -1 when there is none.
int less_loaded_server(const std::vector<int64_t>& current_capacities);

// Copies per movie on one server: open addressing with linear probing in
// one table, so that a server of many thousand copies costs no allocation
// per movie. A movie whose copies all went keeps its slot with 0.
class MovieCounts {
 public:
  // Room for n movies without growing.
  void reserve(size_t n);
  // The count of movie, made 0 when absent.
  uint32_t& operator[](uint64_t movie);
  uint32_t count(uint64_t movie) const;

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  size_t slot(uint64_t movie) const;  // its slot, or the empty one it would take
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> counts_;  // kEmpty: a free slot
  size_t used_ = 0;
};

// One scheduler pass over the video servers. Each server's copies are sorted
// once, by priority with ties in list order, with running sums of what the
// scores weigh and a Fenwick tree of what the room walk frees, so that each
// placement costs O(V log F). Placements apply their evictions and new
// copies to the pass's view, so that later requests of the pass see them.
//
// The room walk for size S and priority p takes the copies by ascending
// priority while the free space is below S: a copy of priority >= p -
// threshold ends it without room; a copy whose lock is in force, that is
// uploading or busy, or that is the last copy of a movie stays and frees
// nothing; any other copy is counted as freed. The copies counted are the
// ones evicted.
//
// A copy is the last of a movie it holds when that movie has no archive
// copy (ServerView::unarchived) and no complete, confirmed copy (neither
// uploading nor invalid, its server said in this pass that it holds it) on
// another video server of the pass that is attached and valid.
// Copies on the walk's own server never stand in for each other, so one
// walk never takes two copies that each count on the other; an eviction
// makes the movie's copies elsewhere its last ones for the rest of the pass.
class PlacementPass {
 public:
  PlacementPass(std::vector<ServerView> servers, PlacementParams params);

  size_t size() const { return servers_.size(); }
  // Sorts a server again from a new description (its records changed while
  // the pass had let go of the lock). The other servers' copies that their
  // walks passed over in this pass stay passed over.
  void reset(size_t server, ServerView view);

  // Where movie (of size bytes) goes for a request of priority prio, with
  // the servers' bandwidths (one per server): the server that holds it or
  // scores lowest, the first one with no copy at all where it fits, or none.
  // Skipped: servers not attached or invalid, with a total capacity <= 0, a
  // failed bandwidth query or a total bandwidth of 0.
  Placement choose(uint64_t movie, int64_t size, float prio, const std::vector<Bandwidth>& bw);
  // Whether the named server takes the movie (room made on it when needed);
  // server -1 in the result when it cannot.
  Placement check(size_t server, uint64_t movie, int64_t size, float prio);
  // A copy whose download starts: uploading, priority 0, size bytes taken.
  void add_download(size_t server, uint64_t movie, int64_t size);

  bool holds(size_t server, uint64_t movie) const;
  int64_t free_bytes(size_t server) const;
  size_t copies(size_t server) const;  // records left on it

 private:
  struct Entry {
    uint64_t id, movie;
    int64_t size;
    float priority;
    // Its movies with no archive copy: Server::unarchived from first, count
    // of them.
    uint32_t unarchived, unarchived_count;
    bool held;          // locked in force, uploading or busy
    bool home = false;  // complete and confirmed, on a server attached and valid
    bool last = false;  // the last copy of a movie it holds
    bool gone = false;  // evicted in this pass
    bool stays() const { return held || last; }  // never evicted, frees nothing
  };
  struct Server {
    ServerView view;  // copies emptied once sorted
    std::vector<Entry> sorted;
    std::vector<uint64_t> unarchived;  // the entries' movies with no archive copy
    std::vector<double> weight;  // weight[j]: priority x size of the copies in [0, j)
    // Fenwick tree over the bytes each copy frees (its size when it may be
    // evicted or was, else 0): tree[k] sums the copies in [k - lowbit(k), k).
    std::vector<int64_t> tree;
    size_t cut = 0;  // the evictable copies before cut are evicted
    // Of the evicted copies: their number, bytes and priority x size.
    size_t evicted = 0;
    int64_t evicted_bytes = 0;
    double evicted_weight = 0;
    size_t added = 0;  // downloads added in this pass
    int64_t free = 0;
    MovieCounts movies;  // copies per movie
  };
  // One entry holding a movie with no archive copy: the movie, the server's
  // index and the entry's sorted position. The pass keeps them ordered by
  // movie, so that a movie's entries on every server lie together.
  struct Place {
    uint64_t movie;
    uint32_t server, pos;
    bool operator<(const Place& o) const {
      return movie != o.movie ? movie < o.movie : server != o.server ? server < o.server : pos < o.pos;
    }
  };
  using Places = std::vector<Place>;

  // The stop position of the room walk, or -1 when there is no room.
  long room(const Server& s, int64_t size, float prio) const;
  // Deletes the evictable copies before stop.
  std::vector<uint64_t> evict(Server& s, size_t stop);
  bool eligible(const Server& s) const;
  // Sorts the view's copies into server i and notes where its movies with no
  // archive copy are; the sums wait for sum().
  void load(size_t i, ServerView view);
  // The weights and the tree of s, from its entries.
  static void sum(Server& s);
  // Bytes the copies in [0, j) free.
  static int64_t freed(const Server& s, size_t j);
  // The least j whose copies in [0, j) free at least target bytes (the
  // number of copies + 1 when none).
  static size_t freeing(const Server& s, __int128 target);
  // Marks the last copies of the movie whose entries are [first, end) of
  // places_; with update, an evictable copy marked frees nothing from now on.
  void mark_last(Places::const_iterator first, Places::const_iterator end, bool update);
  // mark_last for every movie of places_.
  void mark_all_last(bool update);

  std::vector<Server> servers_;
  Places places_;
  PlacementParams params_;
};

// A request as its placement sees it.
struct RequestView {
  uint64_t movie = 0;  // the movie's identity
  bool sized = false;  // false when its description gives no size
  int64_t size = 0;    // bytes
  float prio = 0;
  bool has_server = false;  // a server chosen, by its requester or a pass
  long server = -1;         // that server's index in the pass, -1 when no longer registered
  bool fixed = false;       // its requester named that server
  bool present = false;     // the movie has a copy on that server
};

enum class Verdict {
  on_server,      // its copy is on its server: lock it when its time comes
  fixed_taken,    // its named server takes it, room made there
  fixed_refused,  // its named server cannot take it
  choice_lost,    // a pass chose its server and the copy is gone: chosen anew next cycle
  chosen,         // the placement's server takes it, room made there
  none,           // no server can take it
};

// What one request gets: the verdict and, for fixed_taken and chosen, the
// server and the copies to delete there.
struct RequestChoice {
  Verdict verdict = Verdict::none;
  Placement placement;
};

// The choice for one request of the pass, with the servers' bandwidths (one
// per server). A placement is recorded in the pass (its evictions), so that
// later requests see it; the other verdicts leave the pass as it was.
RequestChoice choose_for(PlacementPass& pass, const RequestView& r,
                         const std::vector<Bandwidth>& bw);

}  // namespace sched
