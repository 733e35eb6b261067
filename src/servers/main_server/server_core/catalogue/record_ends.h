// record_ends.h -- the ends of stored-file records: a record leaving its
// server and its movies, its counted references let go, a leaving server's
// records detached, and the choice of a stored name no other record or
// remote work holds. The remote deletions these queue are RemoteWork's.
#pragma once

#include "remote_work.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The end of a record, under the lock: it leaves its movies' copy lists
// and, when attached, its server's list (by identity). The stored file is
// deleted through the queue unless another record on that server still
// holds the name, the record is detached, or the server cannot be asked (an
// invalid archive server, unless its gateway is only awaited since the
// start; a server with no gateway). A video server's free
// capacity is recomputed. remove_stored false keeps the stored file (a copy
// that failed before writing into it). A record a copy still writes into
// keeps its file too: that copy deletes it when it ends. A record that
// running copies still read has its deletion parked until the last of them
// has ended.
void discard_file(std::unique_ptr<StoredFile> f, ServerLock& lock, RemoteWork& queue,
                  bool remove_stored = true);
// The same for a record still listed on its server.
void discard_file(StoredFile* f, ServerLock& lock, RemoteWork& queue,
                  bool remove_stored = true);

// Queues the deletion of a stored file that no record on s holds (any
// more) and no other work holds, when s can be asked; before is what the
// deletion ends first (what a failed copy opened there).
void remove_stored_file(StorageServer& s, const std::string& name, ServerLock& lock,
                        RemoteWork& queue, OwedCloses before = {});

// Drops one counted reference; the last one discards the record. Returns
// the references left.
int release_file(StoredFile* f, ServerLock& lock, RemoteWork& queue);

// Detaches every record of a server that leaves the registry and lets them
// go: their stored files stay untouched on the server.
void detach_all_files(StorageServer& s);

// A stored name unique on s: name itself, else name_0 ... name_99, the
// first that no record of s holds and the queue does not count as taken
// (a deletion of it waits or runs, a transfer may still write into it);
// none when all 101 are taken. Every stored name is chosen here.
std::optional<std::string> unique_name(const StorageServer& s, const RemoteWork& queue,
                                       const std::string& name);
// The same, passing over the names in held too: those the server said it
// holds of its own, which no record lists.
std::optional<std::string> unique_name(const StorageServer& s, const RemoteWork& queue,
                                       const std::string& name,
                                       const std::vector<std::string>& held);
