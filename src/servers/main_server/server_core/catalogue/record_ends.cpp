// record_ends.cpp -- a record's end on its server and in its movies, and
// the unique stored name.
#include "record_ends.h"

#include "movie.h"
#include "trace.h"

#include <algorithm>

namespace {

// The server's part of a record's end: the record is out of the list; the
// stored file goes when nothing else on the server holds its name.
void leave_server(StorageServer& s, const StoredFile& f, bool remove_stored, ServerLock& lock,
                  RemoteWork& queue) {
  const std::string& name = f.name;
  const bool archive = s.kind == ServerKind::archive;
  if (archive) {
    trace("<AS:: remove_file>");
    if (s.status == server_status::invalid) {
      trace("Can't remove file " + name + " from *INVALID* AS proxy server");
      // One whose gateway did not answer at the start is asked again: the
      // deletion is owed there.
      if (!s.awaiting_gateway) return;
    }
  }
  if (remove_stored && !s.holds(name) && !held_by_other_work(queue, s, name)) {
    if (!s.gateway) {
      // No gateway was bound: its client is asked for and nothing is called.
      // An archive's removal names no such case; it only fails to get one.
      trace(archive ? "get AS proxy client" : "get VFS proxy client");
      if (!archive) trace("VFS_proxy is nil!");
    } else if (f.readers > 0) {
      // Running copies still read it: the catalogue changes now, the file
      // goes once the last of them has ended.
      queue.park(f.serial, f.readers, deletion_on(s, name));
    } else {
      queue.push(lock, deletion_on(s, name));
    }
  }
  if (!archive) s.calculate_capacity();
}

}  // namespace

namespace {

// What is left of a record's end once it is out of its server's list s
// (null when it was detached).
void finish(std::unique_ptr<StoredFile> f, StorageServer* s, bool remove_stored,
            ServerLock& lock, RemoteWork& queue) {
  if (s && s->kind == ServerKind::video) {
    f->trace_end();
    trace("\tremoving file <" + f->name + ">");
  }
  // A copy still running into the record deletes its partial file itself
  // when it ends and finds the record gone; one that has ended and waits
  // for its save to land wrote its file whole.
  if (s) leave_server(*s, *f, remove_stored && !f->being_written(), lock, queue);
  for (movie* m : f->movies)
    if (m->remove_from_file_list(f.get()) != 0) m->remove_from_archive_list(f.get());
}

}  // namespace

void discard_file(std::unique_ptr<StoredFile> f, ServerLock& lock, RemoteWork& queue,
                  bool remove_stored) {
  StorageServer* s = f->server;
  if (s) s->take_file(f.get()).release();  // the list's pointer is f itself
  finish(std::move(f), s, remove_stored, lock, queue);
}

void discard_file(StoredFile* f, ServerLock& lock, RemoteWork& queue, bool remove_stored) {
  StorageServer* s = f->server;
  if (!s) return;  // a detached record belongs to whoever holds it
  finish(s->take_file(f), s, remove_stored, lock, queue);
}

void remove_stored_file(StorageServer& s, const std::string& name, ServerLock& lock,
                        RemoteWork& queue, OwedCloses before) {
  if (s.kind == ServerKind::archive) {
    if (s.status == server_status::invalid && !s.awaiting_gateway) return;
  }
  if (s.holds(name) || held_by_other_work(queue, s, name) || !s.gateway) return;
  Deletion d = deletion_on(s, name);
  d.before = std::move(before);
  queue.push(lock, std::move(d));
}

int release_file(StoredFile* f, ServerLock& lock, RemoteWork& queue) {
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

std::optional<std::string> unique_name(const StorageServer& s, const RemoteWork& queue,
                                       const std::string& name) {
  return unique_name(s, queue, name, {});
}

std::optional<std::string> unique_name(const StorageServer& s, const RemoteWork& queue,
                                       const std::string& name,
                                       const std::vector<std::string>& held) {
  // The server's name index answers each candidate at once, whatever the
  // list's length.
  auto free = [&](const std::string& candidate) {
    return !s.find_file(candidate) && !queue.holds(s.kind, s.name, candidate) &&
           std::find(held.begin(), held.end(), candidate) == held.end();
  };
  if (free(name)) return name;
  for (int k = 0; k <= 99; ++k) {
    std::string candidate = name + "_" + std::to_string(k);
    if (free(candidate)) return candidate;
  }
  return std::nullopt;
}
