// scheduler_records.cpp -- the store over the server's records.
#include "scheduler_records.h"

#include "copy_engine.h"
#include "gateway_binding.h"
#include "movie.h"
#include "record_ends.h"
#include "scheduler_gateway.h"
#include "storage_server.h"
#include "stored_file.h"

#include <algorithm>

namespace {

// Takes the first stream's playsize in bytes; other streams are not counted. False, with out
// untouched, for a movie with no description or no stream.
bool size_of(const movie& m, std::int64_t& out) {
  const MovieDescription* d = m.get_description();
  // A movie without a stream has no size: nothing can be placed for it.
  if (!d || d->streams.empty()) return false;
  out = d->streams.front().playsize.bytes();
  return true;
}

// A copy's size: its first movie's, else its recorded length.
std::int64_t copy_size(const StoredFile& f) {
  // For example, a copy whose first movie has no stream and whose length is 700 comes to 700 *
  // sched::kMegabyte bytes; a copy with no movie at all takes the same path.
  std::int64_t bytes = 0;
  if (!f.movies.empty() && f.movies.front() && size_of(*f.movies.front(), bytes)) return bytes;
  return static_cast<std::int64_t>(f.length) * sched::kMegabyte;
}

// A copy that can be read now: complete, on a server of the registry that
// is attached and valid.
bool readable(const ServerRegistry& reg, ServerKind kind, const StoredFile* f) {
  // The record's server must be the very object the registry holds under that name for that kind.
  // A server replaced or unregistered under the same name does not count, and neither do a null
  // record or a record with no server.
  return f && f->complete() && f->server && f->server->status != server_status::invalid &&
         f->server->status != server_status::not_attached &&
         reg.find(kind, f->server->name) == f->server;
}

// Whether the movie has a copy that can be read now on an archive server,
// one that counts.
bool archived(const ServerRegistry& reg, const movie& m,
              const std::function<bool(CopyId)>& counts) {
  // One archive copy that is readable and that counts is enough.
  for (const StoredFile* f : m.get_archive_list())
    if (readable(reg, ServerKind::archive, f) && counts(f->serial)) return true;
  return false;
}

}  // namespace

// Searches every registered video server in order, and the first record with that serial wins.
// Archive servers are not searched, so their serials are never found here.
StoredFile* RecordStore::find(CopyId id) const {
  for (const auto& v : st_.catalogue.servers.videos)
    if (StoredFile* f = v->find_serial(id)) return f;
  return nullptr;
}

// Only the movie's video copies are listed; null entries are skipped.
std::vector<CopyId> RecordStore::video_copies(const movie& m) const {
  std::vector<CopyId> out;
  for (const StoredFile* f : m.get_file_list())
    if (f) out.push_back(f->serial);
  return out;
}

// An unknown serial gives false and leaves out untouched. A copy with no lock time reports
// sched::kInvalidTime.
bool RecordStore::info(CopyId id, CopyInfo& out) const {
  const StoredFile* f = find(id);
  if (!f) return false;
  out.server = f->server;
  out.size = copy_size(*f);
  out.priority = f->priority;
  out.changed = f->changed;
  out.status = f->status_bits();
  out.lock_time = f->lock_time.value_or(sched::kInvalidTime);
  return true;
}

// An unknown serial is ignored without a word.
void RecordStore::set_priority(CopyId id, float priority, bool changed) {
  if (StoredFile* f = find(id)) {
    f->priority = priority;
    f->changed = changed;
  }
}

// True only when the record exists and its own lock answers 0.
bool RecordStore::lock(CopyId id, std::int64_t lock_time) {
  StoredFile* f = find(id);
  return f && f->lock(lock_time) == 0;
}

bool RecordStore::unlock(CopyId id) {
  StoredFile* f = find(id);
  return f && f->unlock() == 0;
}

// The result has one inner list per non-null movie of the copy, in the copy's movie order. A null
// movie adds no entry, so the outer list can be shorter than f->movies. An unknown copy gives an
// empty list.
std::vector<std::vector<StandIn>> RecordStore::stand_ins(CopyId copy) const {
  const StoredFile* f = find(copy);
  if (!f) return {};
  const ServerRegistry& reg = st_.catalogue.servers;
  std::vector<std::vector<StandIn>> out;
  for (const movie* m : f->movies) {
    if (!m) continue;
    std::vector<StandIn>& others = out.emplace_back();
    // Only copies that are readable now are offered, with their server, gateway, name and length
    // taken at this moment.
    auto add = [&](const StoredFile* g, ServerKind kind) {
      if (readable(reg, kind, g))
        others.push_back({g->serial, kind, g->server, g->server->name, g->server->gateway,
                          g->name, g->length});
    };
    for (const StoredFile* a : m->get_archive_list()) add(a, ServerKind::archive);
    // Copies on its own server never stand in for each other.
    for (const StoredFile* g : m->get_file_list())
      if (g && g->server != f->server) add(g, ServerKind::video);
  }
  return out;
}

// Free space is recorded in megabytes: a current_capacity of 100 gives free_bytes of 100 *
// sched::kMegabyte. total_capacity is passed on unscaled.
sched::ServerView RecordStore::view(const StorageServer& v, std::int64_t now,
                                   const std::function<bool(CopyId)>& counts) const {
  sched::ServerView out;
  out.attached = v.status != server_status::not_attached;
  out.valid = v.status != server_status::invalid;
  out.total_capacity = v.total_capacity;
  out.free_bytes = v.current_capacity * sched::kMegabyte;
  out.copies.reserve(v.files.size());
  for (const auto& f : v.files) {
    sched::CopyView c;
    c.id = f->serial;
    // The first movie's address is used only to tell movies apart; 0 stands for a copy with no
    // movie.
    c.movie = f->movies.empty() ? 0 : reinterpret_cast<std::uintptr_t>(f->movies.front());
    c.size = copy_size(*f);
    c.priority = f->priority;
    // A lock counts only when it has a time and that time is already earlier than now; a lock
    // whose time is still ahead does not.
    c.locked_in_force = f->is_locked() && f->lock_time && *f->lock_time < now;
    c.uploading = f->uploading();
    c.busy = f->readers > 0;
    c.invalid = (f->status & copy_status::invalid) != 0;
    c.confirmed = counts(f->serial);
    // Every name of the movie that the record holds: a name with no archive
    // copy keeps the record unless another video server holds it too.
    for (const movie* m : f->movies)
      if (m && !archived(st_.catalogue.servers, *m, counts))
        out.unarchived.push_back({static_cast<std::uint32_t>(out.copies.size()),
                                  reinterpret_cast<std::uintptr_t>(m)});
    out.copies.push_back(c);
  }
  return out;
}

bool RecordStore::movie_size(const movie& m, std::int64_t& out) const { return size_of(m, out); }

// The first readable archive copy in list order is the source. No such copy gives no_archive. A
// missing description or no free name gives failed. The movie lists the new record only when
// start_copy answers 0.
DownloadStart RecordStore::start_download(movie& m, StorageServer& v) {
  // The first archive copy that can be read, on a server that can be asked.
  const StoredFile* source = nullptr;
  for (const StoredFile* f : m.get_archive_list())
    if (readable(st_.catalogue.servers, ServerKind::archive, f)) {
      source = f;
      break;
    }
  if (!source) return DownloadStart::no_archive;
  const MovieDescription* d = m.get_description();
  // The remote work is passed so that a name still owed to earlier work is not handed out again.
  const auto name = unique_name(v, st_.catalogue.remote_work, m.get_movie_name());
  if (!d || !name) return DownloadStart::failed;
  auto record = std::make_unique<StoredFile>(*name);
  record->set_associated_movie(&m, m.get_admin_weight(),
                               static_cast<std::int32_t>(first_stream_megabytes(*d)));
  CopyStart c =
      start_copy(st_, CopyOrder{&v, std::move(record), source, *d}, m.get_movie_name());
  if (c.code != 0) return DownloadStart::failed;
  m.add_to_file_list(c.record);
  return DownloadStart::started;
}

// An unknown serial is ignored.
void RecordStore::evict(CopyId id) {
  if (StoredFile* f = find(id)) discard_file(f, st_.lock, st_.catalogue.remote_work);
}

void RecordStore::recalc_capacity(StorageServer& v) { v.calculate_capacity(); }

// The server name is not used; only the gateway is asked.
sched::Bandwidth RecordStore::bandwidth(const std::string&,
                                        const std::shared_ptr<Gateway>& gateway) {
  return ask_bandwidth(gateway);
}

// The whole batch is asked as one question with the first copy's kind and gateway, so the caller
// groups copies by both. The mutex keeps this from overlapping another ask or end_questions.
std::vector<Holding> RecordStore::holdings(const std::vector<StandIn>& copies) {
  if (copies.empty()) return {};
  std::vector<StoredName> names;
  for (const StandIn& c : copies) names.push_back({c.file, c.megabytes});
  std::lock_guard<std::mutex> g(questions_mutex_);
  return questions_.ask(copies.front().kind, copies.front().gateway, names);
}

void RecordStore::end_questions() {
  std::lock_guard<std::mutex> g(questions_mutex_);
  questions_.end();
}
