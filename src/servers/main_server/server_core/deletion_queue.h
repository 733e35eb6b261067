// deletion_queue.h -- the end of a stored-copy record and the deletion of
// its stored file, which waits for a gateway and so never runs under the
// server lock: it is queued under the lock and carried out by the edge that
// holds it, once that edge has let go of the lock and before it replies.
#pragma once

#include "storage_server.h"

#include <cstdint>
#include <functional>
#include <memory>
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

  // Under lock, inside a hold: queues d; the hold's edge carries it out
  // after letting go of the lock, then takes the lock briefly to drop it.
  void push(ServerLock& lock, Deletion d);
  // Whether a deletion of that file on that server still waits or runs:
  // such a name counts as taken.
  bool holds(ServerKind kind, const std::string& server, const std::string& file) const;
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint64_t ticket;
    Deletion d;
  };
  void drop(std::uint64_t ticket);

  Remover remover_;
  std::vector<Entry> entries_;  // guarded by the server lock
  std::uint64_t next_ticket_ = 1;
};

// The end of a record, under the lock: it leaves its movies' copy lists
// and, when attached, its server's list (by identity). The stored file is
// deleted through the queue unless another record on that server still
// holds the name, the record is detached, or the server cannot be asked (an
// invalid archive server, a server with no gateway). A video server's free
// capacity is recomputed. remove_stored false keeps the stored file (a copy
// that failed before writing into it). A record a copy still writes into
// keeps its file too: that copy deletes it when it ends.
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
