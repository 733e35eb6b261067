// deletion_queue.cpp -- records' ends and their deferred remote deletions.
#include "deletion_queue.h"

#include "movie.h"
#include "server_lock.h"
#include "trace.h"

#include <algorithm>

void DeletionQueue::push(ServerLock& lock, Deletion d) {
  const std::uint64_t ticket = next_ticket_++;
  entries_.push_back({ticket, d});
  {
    std::lock_guard<std::mutex> g(live_->m);
    live_->tickets.insert(ticket);
  }
  // The save first: the hold's save is written before its deletions run.
  if (saver_) saver_();
  lock.defer([this, &lock, ticket, d = std::move(d)] {
    if (remover_) remover_(d);
    LockHold hold(lock);
    drop(ticket);
  });
}

void DeletionQueue::park(std::uint64_t serial, int readers, Deletion d) {
  parked_.push_back({serial, readers, std::move(d)});
}

void DeletionQueue::reader_ended(ServerLock& lock, std::uint64_t serial) {
  for (auto it = parked_.begin(); it != parked_.end(); ++it) {
    if (it->serial != serial) continue;
    if (--it->readers > 0) return;
    Deletion d = std::move(it->d);
    parked_.erase(it);
    push(lock, std::move(d));
    return;
  }
}

bool DeletionQueue::holds(ServerKind kind, const std::string& server,
                          const std::string& file) const {
  for (const auto& e : entries_)
    if (e.d.kind == kind && e.d.file == file && e.d.server == server) return true;
  for (const auto& p : parked_)
    if (p.d.kind == kind && p.d.file == file && p.d.server == server) return true;
  return false;
}

std::vector<std::uint64_t> DeletionQueue::pending(ServerKind kind,
                                                  const std::string& server) const {
  std::vector<std::uint64_t> out;
  for (const auto& e : entries_)
    if (e.d.kind == kind && e.d.server == server) out.push_back(e.ticket);
  return out;
}

void DeletionQueue::wait_done(const std::vector<std::uint64_t>& tickets) const {
  std::unique_lock<std::mutex> g(live_->m);
  live_->cv.wait(g, [&] {
    for (std::uint64_t t : tickets)
      if (live_->tickets.count(t)) return false;
    return true;
  });
}

void DeletionQueue::drop(std::uint64_t ticket) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [ticket](const Entry& e) { return e.ticket == ticket; }),
                 entries_.end());
  {
    std::lock_guard<std::mutex> g(live_->m);
    live_->tickets.erase(ticket);
  }
  live_->cv.notify_all();
}

namespace {

// The server's part of a record's end: the record is out of the list; the
// stored file goes when nothing else on the server holds its name.
void leave_server(StorageServer& s, const StoredFile& f, bool remove_stored, ServerLock& lock,
                  DeletionQueue& queue) {
  const std::string& name = f.name;
  const bool archive = s.kind == ServerKind::archive;
  if (archive) {
    trace("<AS:: remove_file>");
    if (s.status == server_status::invalid) {
      trace("Can't remove file " + name + " from *INVALID* AS proxy server");
      return;
    }
  }
  if (remove_stored && !s.holds(name) && !queue.holds(s.kind, s.name, name)) {
    if (!s.gateway) {
      // No gateway was bound: its client is asked for and nothing is called.
      // An archive's removal names no such case; it only fails to get one.
      trace(archive ? "get AS proxy client" : "get VFS proxy client");
      if (!archive) trace("VFS_proxy is nil!");
    } else if (f.readers > 0) {
      // Running copies still read it: the catalogue changes now, the file
      // goes once the last of them has ended.
      queue.park(f.serial, f.readers, Deletion{s.kind, s.name, s.gateway, name});
    } else {
      queue.push(lock, Deletion{s.kind, s.name, s.gateway, name});
    }
  }
  if (!archive) s.calculate_capacity();
}

}  // namespace

namespace {

// What is left of a record's end once it is out of its server's list s
// (null when it was detached).
void finish(std::unique_ptr<StoredFile> f, StorageServer* s, bool remove_stored,
            ServerLock& lock, DeletionQueue& queue) {
  if (s && s->kind == ServerKind::video) {
    f->trace_end();
    trace("\tremoving file <" + f->name + ">");
  }
  // A copy still running into the record deletes its partial file itself
  // when it ends and finds the record gone.
  if (s) leave_server(*s, *f, remove_stored && !f->uploading(), lock, queue);
  for (movie* m : f->movies)
    if (m->remove_from_file_list(f.get()) != 0) m->remove_from_archive_list(f.get());
}

}  // namespace

void discard_file(std::unique_ptr<StoredFile> f, ServerLock& lock, DeletionQueue& queue,
                  bool remove_stored) {
  StorageServer* s = f->server;
  if (s) s->take_file(f.get()).release();  // the list's pointer is f itself
  finish(std::move(f), s, remove_stored, lock, queue);
}

void discard_file(StoredFile* f, ServerLock& lock, DeletionQueue& queue, bool remove_stored) {
  StorageServer* s = f->server;
  if (!s) return;  // a detached record belongs to whoever holds it
  finish(s->take_file(f), s, remove_stored, lock, queue);
}

void remove_stored_file(StorageServer& s, const std::string& name, ServerLock& lock,
                        DeletionQueue& queue) {
  if (s.kind == ServerKind::archive) {
    if (s.status == server_status::invalid) return;
  }
  if (s.holds(name) || queue.holds(s.kind, s.name, name) || !s.gateway) return;
  queue.push(lock, Deletion{s.kind, s.name, s.gateway, name});
}

int release_file(StoredFile* f, ServerLock& lock, DeletionQueue& queue) {
  if (--f->refs > 0) return f->refs;
  discard_file(f, lock, queue);
  return 0;
}

void detach_all_files(StorageServer& s) {
  for (auto& f : s.files) {
    f->server = nullptr;
    for (movie* m : f->movies)
      if (m->remove_from_file_list(f.get()) != 0) m->remove_from_archive_list(f.get());
  }
  s.clear_files();
}

std::optional<std::string> unique_name(const StorageServer& s, const DeletionQueue& queue,
                                       const std::string& name) {
  // The server's name index answers each candidate at once, whatever the
  // list's length.
  auto free = [&](const std::string& candidate) {
    return !s.find_file(candidate) && !queue.holds(s.kind, s.name, candidate);
  };
  if (free(name)) return name;
  for (int k = 0; k <= 99; ++k) {
    std::string candidate = name + "_" + std::to_string(k);
    if (free(candidate)) return candidate;
  }
  return std::nullopt;
}
