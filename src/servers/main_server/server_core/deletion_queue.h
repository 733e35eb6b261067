// deletion_queue.h -- the end of a stored-copy record and the deletion of
// its stored file, which waits for a gateway and so never runs under the
// server lock: it is queued under the lock and carried out by the edge that
// holds it, once that edge has let go of the lock and before it replies.
#pragma once

#include "storage_server.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class ServerLock;

// One remote deletion: what the gateway call needs, copied under the lock.
struct Deletion {
  ServerKind kind = ServerKind::archive;
  std::string server;                // the server's name, for the trace
  std::shared_ptr<Gateway> gateway;  // a duplicate: the server may go meanwhile
  std::string file;                  // the stored name
};

class DeletionQueue {
 public:
  // The gateway call, set once at start by the broker edge (tests set a
  // fake). It must not throw and takes no lock.
  using Remover = std::function<void(const Deletion&)>;
  void set_remover(Remover r) { remover_ = std::move(r); }
  const Remover& remover() const { return remover_; }
  // The save of the state, asked under the lock in the hold that queues a
  // deletion (the broker edge sets it at start): the record the deletion
  // follows is gone from that save, which reaches the disk before the
  // deletion runs.
  void set_saver(std::function<void()> s) { saver_ = std::move(s); }

  // Under lock, inside a hold: queues d; the hold's edge saves, carries it
  // out after letting go of the lock, then takes the lock briefly to drop it.
  void push(ServerLock& lock, Deletion d);
  // Under lock: d waits until the `readers` running copies that read the
  // record of that serial have ended (reader_ended), then is pushed.
  void park(std::uint64_t serial, int readers, Deletion d);
  // Under lock, inside a hold: a copy that read the record of that serial
  // has ended and found the record gone.
  void reader_ended(ServerLock& lock, std::uint64_t serial);
  // Whether a deletion of that file on that server still waits or runs:
  // such a name counts as taken.
  bool holds(ServerKind kind, const std::string& server, const std::string& file) const;
  std::size_t size() const { return entries_.size() + parked_.size(); }

  // Under lock: the deletions on that server queued so far and not yet
  // carried out (parked ones excepted: they wait for readers).
  std::vector<std::uint64_t> pending(ServerKind kind, const std::string& server) const;
  // Without the lock: returns once each of these has been carried out.
  void wait_done(const std::vector<std::uint64_t>& tickets) const;

 private:
  struct Entry {
    std::uint64_t ticket;
    Deletion d;
  };
  struct Parked {
    std::uint64_t serial;
    int readers;
    Deletion d;
  };
  void drop(std::uint64_t ticket);

  Remover remover_;
  std::function<void()> saver_;
  std::vector<Entry> entries_;  // guarded by the server lock
  std::vector<Parked> parked_;  // guarded by the server lock
  std::uint64_t next_ticket_ = 1;
  // The tickets not yet carried out, for waiters without the server lock.
  struct Live {
    std::mutex m;
    std::condition_variable cv;
    std::set<std::uint64_t> tickets;
  };
  std::shared_ptr<Live> live_ = std::make_shared<Live>();
};

// The end of a record, under the lock: it leaves its movies' copy lists
// and, when attached, its server's list (by identity). The stored file is
// deleted through the queue unless another record on that server still
// holds the name, the record is detached, or the server cannot be asked (an
// invalid archive server, a server with no gateway). A video server's free
// capacity is recomputed. remove_stored false keeps the stored file (a copy
// that failed before writing into it). A record a copy still writes into
// keeps its file too: that copy deletes it when it ends. A record that
// running copies still read has its deletion parked until the last of them
// has ended.
void discard_file(std::unique_ptr<StoredFile> f, ServerLock& lock, DeletionQueue& queue,
                  bool remove_stored = true);
// The same for a record still listed on its server.
void discard_file(StoredFile* f, ServerLock& lock, DeletionQueue& queue,
                  bool remove_stored = true);

// Queues the deletion of a stored file that no record on s holds (any
// more), when s can be asked.
void remove_stored_file(StorageServer& s, const std::string& name, ServerLock& lock,
                        DeletionQueue& queue);

// Drops one counted reference; the last one discards the record. Returns
// the references left.
int release_file(StoredFile* f, ServerLock& lock, DeletionQueue& queue);

// Detaches every record of a server that leaves the registry and lets them
// go: their stored files stay untouched on the server.
void detach_all_files(StorageServer& s);

// A stored name unique on s: name itself, else name_0 ... name_99, the
// first that no record of s holds and no queued deletion on s still holds;
// none when all 101 are taken.
std::optional<std::string> unique_name(const StorageServer& s, const DeletionQueue& queue,
                                       const std::string& name);
