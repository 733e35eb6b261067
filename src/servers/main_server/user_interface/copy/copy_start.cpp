// copy_start.cpp -- the start of a copy: its handle, its thread started from
// the order, the dispatch to its direction, and the name question that
// begins its journal line before anything writes the target.
#include "copy_job.h"

#include "detached.h"
#include "movie.h"
#include "record_ends.h"

#include <atomic>
#include <vector>

using namespace copy_steps;

bool CopyHandle::done() const {
  std::lock_guard<std::mutex> g(m_);
  return done_;
}

bool CopyHandle::succeeded() const {
  std::lock_guard<std::mutex> g(m_);
  return done_ && ok_;
}

void CopyHandle::wait() const {
  std::unique_lock<std::mutex> g(m_);
  cv_.wait(g, [this] { return done_; });
}

bool CopyHandle::wait_for(std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> g(m_);
  return cv_.wait_for(g, limit, [this] { return done_; });
}

void CopyHandle::finish(bool ok) {
  {
    std::lock_guard<std::mutex> g(m_);
    done_ = true;
    ok_ = ok;
  }
  cv_.notify_all();
}

namespace {
std::atomic<int> workers{0};
}  // namespace

WorkerCount::WorkerCount() { workers.fetch_add(1); }
WorkerCount::~WorkerCount() { workers.fetch_sub(1); }
int WorkerCount::running() { return workers.load(); }

namespace copy_life {

NameQuestion on_archive(ArchiveClient& client) {
  return [&client](const std::string& name) { return look_at_archive_file(client, name); };
}

NameQuestion on_video(VideoClient& client) {
  return [&client](const std::string& name) { return look_at_title(client, name); };
}

// What the copy noted in the journal (its target's write, what it opened
// on its source) on disk before its transfer starts; else the copy fails
// there, with a line: a crash during the transfer would leave what it
// writes, or opened, to nothing that the next start reads.
bool noted_before_transfer(Job& j) {
  if (j.st->journal.sync()) return true;
  fail(j, "Can't write the journal: the copy of " + j.target_name + " to " + j.target +
              (j.wrote ? " failed before its transfer" : " failed, having written nothing"));
  return false;
}

// Before anything writes the target. No record's name says what a server
// holds: it may hold files of its own from before its registration, or
// files that were left there when it was unregistered. So its server must
// say plainly that it holds nothing under the copy's name (the archive's
// "no such file", the content manager's "no such title"), asked through
// the copy's own client; a name it holds is passed over as a name a record
// holds, and the unique-name rule's next name asked, the record renamed to
// it. An answer that tells neither ends the copy, which has written
// nothing. Then the copy's write begins, on disk in the journal before the
// transfer starts (a journal that cannot be written ends the copy there,
// having written nothing): what a later start removes under that name, or
// this copy's clean-up, is this copy's own.
bool claim_name(Job& j, const NameQuestion& ask) {
  std::vector<std::string> held;
  for (;;) {
    const TargetLook seen = ask(j.target_name);
    if (seen.written == Written::absent) break;
    if (seen.written == Written::unclear) {
      if (!seen.failure.empty()) trace(seen.failure);
      fail(j, "Can't tell whether " + j.target + " holds " + j.target_name +
                  ": the copy failed, having written nothing");
      return false;
    }
    held.push_back(j.target_name);
    LockHold hold(j.st->lock);
    StorageServer* t = target_again(j);
    StoredFile* f = t ? t->find_serial(j.target_file) : nullptr;
    if (!f) {  // removed meanwhile: nothing to write
      failed_because(j, "its record was removed while it ran");
      return false;
    }
    const auto next = unique_name(*t, j.st->catalogue.remote_work, j.base, held);
    if (!next) {
      fail(j, j.target + " holds " + j.target_name +
                  " of its own, and no other name is free: the copy failed, having written "
                  "nothing");
      return false;
    }
    trace(j.target + " holds " + j.target_name + " of its own: the copy writes " + *next);
    t->rename_file(f, *next);
    j.target_name = *next;
  }
  {
    LockHold hold(j.st->lock);
    StorageServer* t = target_again(j);
    if (!t || !t->find_serial(j.target_file)) {
      failed_because(j, "its record was removed while it ran");
      return false;
    }
    j.write = j.st->catalogue.remote_work.begin_write(*t, j.target_name);
  }
  return noted_before_transfer(j);
}

namespace {

// The clients a step left open when it raised; what the source's could
// not close is owed.
void give_back_clients(Job& j) {
  target_closes::give_back_or_owe(j.archive_target, j.target_gateway);
  give_back_source(j, j.video_source);
  give_back_source(j, j.archive_source);
  target_closes::give_back_or_owe(j.video_target, j.target_gateway);
  owe_source_closes(j);
}

void run_copy(std::unique_ptr<Job> j) {
  // The room those deletions free was counted for this copy (no lock held).
  if (!j->room_tickets.empty()) j->st->catalogue.remote_work.wait_done(j->room_tickets);
  // The target goes into the journal once its server said the name is free
  // (claim_name), before anything writes it.
  try {
    switch (j->direction) {
      case Direction::sender_to_archive: return sender_to_archive(*j);
      case Direction::video_to_archive: return video_to_archive(*j);
      case Direction::archive_to_archive: return archive_to_archive(*j);
      case Direction::sender_to_video: return sender_to_video(*j);
      case Direction::archive_to_video: return archive_to_video(*j);
      case Direction::video_to_video: return video_to_video(*j);
    }
  } catch (const std::exception& e) {
    fail(*j, std::string("copy thread: ") + e.what());
    if (!j->handle->done()) drop_target(*j);
    give_back_clients(*j);
    if (!j->handle->done()) end_copy(*j, false, false);
  } catch (const CORBA::Exception& e) {
    fail(*j, "copy thread: " + exception_text(e));
    if (!j->handle->done()) drop_target(*j);
    give_back_clients(*j);
    if (!j->handle->done()) end_copy(*j, false, false);
  }
}

Direction direction_of(ServerKind target, const StoredFile* source) {
  const bool archive = target == ServerKind::archive;
  if (!source || !source->server)
    return archive ? Direction::sender_to_archive : Direction::sender_to_video;
  const bool from_archive = source->server->kind == ServerKind::archive;
  if (archive) return from_archive ? Direction::archive_to_archive : Direction::video_to_archive;
  return from_archive ? Direction::archive_to_video : Direction::video_to_video;
}

}  // namespace

}  // namespace copy_life

bool readable_copy(const StoredFile& f) {
  return f.complete() && f.server && f.server->gateway &&
         (f.server->status == server_status::idle || f.server->status == server_status::busy);
}

CopyStart start_copy(ServerState& st, CopyOrder order, const std::string& base_name) {
  CopyStart out;
  StorageServer& t = *order.target;
  StoredFile* source = const_cast<StoredFile*>(order.source);
  if (source && !readable_copy(*source)) {
    out.code = -3;
    return out;
  }
  if (t.kind == ServerKind::video && t.current_capacity < order.record->length) {
    out.code = -2;
    return out;
  }
  auto j = std::make_unique<copy_life::Job>();
  j->st = &st;
  j->direction = copy_life::direction_of(t.kind, source);
  j->target_kind = t.kind;
  j->target = t.name;
  j->target_server = t.serial;
  j->target_gateway = t.gateway;
  j->target_name = order.record->name;
  j->base = base_name.empty() ? order.record->name : base_name;
  j->target_file = order.record->serial;
  const auto& movies = order.record->movies;
  j->movie = movies.empty() ? order.description.name : movies.front()->get_movie_name();
  if (source) {
    j->has_source = true;
    j->source_kind = source->server->kind;
    j->source = source->server->name;
    j->source_server = source->server->serial;
    j->source_file = source->serial;
    j->source_name = source->name;
    j->source_gateway = source->server->gateway;
    j->source_length = source->length;
  }
  j->room_tickets = st.catalogue.remote_work.pending(t);
  j->description = std::move(order.description);
  j->limits = WaitLimits::from_settings();
  j->handle = std::make_shared<CopyHandle>();
  if (t.kind == ServerKind::archive) {
    if (!source)
      trace("AS(" + t.name + " )::add_file(" + j->target_name + "," + j->description.name + ")");
    else if (source->server->kind == ServerKind::video)
      trace("AS(" + t.name + ")::add_file(" + j->target_name + "," + j->source + "," +
            j->description.name + ")");
    else
      trace("AS(" + t.name + ")::add_file(" + j->target_name + "," + j->source + "," +
            j->target_name + ")");
  }
  order.record->status |= copy_status::uploading;
  StoredFile* f = t.add_file(std::move(order.record));
  if (t.kind == ServerKind::video) t.calculate_capacity();  // the new record's room is taken now
  if (source) ++source->readers;
  out.handle = j->handle;
  if (!sys::start_detached(copy_life::run_copy, j)) {
    trace("Can't start a copy thread");
    if (source) --source->readers;
    f->status &= ~copy_status::uploading;
    discard_file(f, st.lock, st.catalogue.remote_work, false);
    out.code = -1;
    out.handle.reset();
    return out;
  }
  out.record = f;
  return out;
}
