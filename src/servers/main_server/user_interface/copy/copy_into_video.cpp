// copy_engine.cpp -- the copy threads: every direction into an archive
// server and into a video server, each step under the server lock and every
// gateway call and latch wait without it.
#include "copy_engine.h"

#include "copy_steps.h"
#include "detached.h"
#include "late_answer.h"
#include "movie.h"
#include "owed_clients.h"
#include "record_ends.h"
#include "remote_deletion.h"
#include "save_retries.h"
#include "state_files.h"
#include "target_closes.h"
#include "trace.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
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

namespace {

enum class Direction {
  sender_to_archive,
  video_to_archive,
  archive_to_archive,
  sender_to_video,
  archive_to_video,
  video_to_video
};

// What the thread owns: serial numbers to find things again by (the
// servers' registrations, the records), names for the traces, duplicates of
// the gateway references, a private description.
struct Job {
  ServerState* st = nullptr;
  Direction direction = Direction::sender_to_archive;
  ServerKind target_kind = ServerKind::archive;
  std::string target;
  std::uint64_t target_server = 0;  // its registration serial
  std::uint64_t target_file = 0;
  std::string target_name;
  std::string base;  // what the unique-name rule made target_name from
  std::shared_ptr<Gateway> target_gateway;
  bool has_source = false;
  ServerKind source_kind = ServerKind::archive;
  std::string source;
  std::uint64_t source_server = 0;  // its registration serial
  std::uint64_t source_file = 0;
  std::string source_name;  // the source record's own stored name
  std::shared_ptr<Gateway> source_gateway;
  std::int32_t source_length = 0;            // the source record's megabytes
  StoredSize source_size;                    // its stored size, asked at the start
  MovieDescription description;
  std::shared_ptr<CopyHandle> handle;
  WaitLimits limits;
  // The deletions on the target queued before this copy: the room they free
  // is counted for it, so they are carried out before it asks for room.
  std::vector<std::uint64_t> room_tickets;
  // The gateway clients, held here so that every path gives back those
  // still open, a step that raised included.
  ArchiveClient archive_source, archive_target;
  VideoClient video_source, video_target;
  bool wrote = false;        // the transfer into the target started
  bool store_failed = false; // an archive's store (after its start checks) failed
  bool dropped = false;      // the failed copy's target record is gone (drop_target)
  // The target's name in the journal while this copy may write it: begun
  // once its server said it holds nothing there (0 until then).
  std::uint64_t write = 0;
  bool line_ended = false;    // it wrote nothing, and ended that line itself
  bool line_on_disk = false;  // ... and the end is on disk
  // What a failed copy opened on its target and could not close: owed with
  // the removal of what it wrote, and ended before it.
  OwedCloses owed;
  // What this copy opened on its source (its client object, its session),
  // noted in the journal before the transfer: each is here until it is
  // closed, and what is left at the copy's end is owed alone (the file
  // stays).
  OwedCloses source_owed;
  // The sessions it holds open, for as long as it holds them.
  target_closes::HeldSession source_session, target_session;
  WorkerCount counted;
};

// The size of the title a download wrote, once its session is closed: an
// answer that tells none is asked again (status_after_close).
StoredSize closed_title_size(Job& j, VideoClient& client) {
  vfs_CMTitleStatOut_var title;
  if (!status_after_close(client, j.target_name, j.limits, true, j.target_name + " on " + j.target,
                          title))
    return {};
  return StoredSize::of(*title_bytes(title.in()));
}

// The size as the save file writes it: "high  low", or "-1  -1".
std::string size_text(const StreamSize& s) {
  if (!s.count) return "-1  -1";
  return std::to_string(s.high) + "  " + std::to_string(static_cast<std::int32_t>(s.low));
}

StreamSize size_of(const vfs_CMSize& s) {
  StreamSize out;
  if (s._d() == vfs_DISC_VAR) {
    out.count = true;
    out.high = s.var().high;
    out.low = static_cast<std::uint32_t>(s.var().low);
  }
  return out;
}

vfs_CMSize cm_size(const StreamSize& s) {
  vfs_CMSize out;
  if (s.count) {
    vfs_VAR_CMSize v;
    v.high = s.high;
    v.low = static_cast<CORBA::Long>(s.low);
    out.var(v);
  } else {
    out.constant(vfs_CMPLAYSIZE_DEFAULT);
  }
  return out;
}

vfs_CMCreateIn create_in(const Job& j) {
  const StreamDescription& b = j.description.streams.front();
  vfs_CMCreateIn in;
  in.name = j.target_name.c_str();
  in.flag = 88;
  in.type = vfs_CMFILETYPE_1;
  in.speed = b.speed;
  in.format = j.description.format.c_str();
  in.rate = b.rate;
  in.createDate.constant(vfs_CMTIME_CURRENT);
  in.terminateDate.constant(vfs_CMTIME_MAXTIME);
  in.info = b.info.c_str();
  in.playsize = cm_size(b.playsize);
  return in;
}

vfs_CMOpenIn open_in(const Job& j) {
  const StreamDescription& b = j.description.streams.front();
  vfs_CMOpenIn in;
  in.name = j.source_name.c_str();
  in.flag = 25;
  in.offset.high = 0;
  in.offset.low = 0;
  in.type = vfs_CMFILETYPE_1;
  in.speed = b.speed;
  in.terminateDate.constant(vfs_CMTIME_MAXTIME);
  const int n = std::snprintf(nullptr, 0, "%s-> %s File %s, %d speed opened for read\n", "mmvfs",
                              "Data", j.source_name.c_str(), b.speed);
  std::string info(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(info.data(), info.size() + 1, "%s-> %s File %s, %d speed opened for read\n",
                "mmvfs", "Data", j.source_name.c_str(), b.speed);
  in.info = info.c_str();
  in.playsize.constant(vfs_CMTIME_ZERO);
  return in;
}

// The labels of a client's creation in a copy with two gateways.
Labels two_gateway_labels(const std::string& user_label) {
  Labels l = labelled(user_label);
  l.system = "Exception during :VFS|AS create_client: ";
  return l;
}

// Under the lock: the server of that registration, while it is registered
// (a server registered later under its name is another one).
StorageServer* server_again(ServerState& st, ServerKind kind, std::uint64_t serial) {
  return st.catalogue.servers.find_by_serial(kind, serial);
}

StorageServer* target_again(Job& j) { return server_again(*j.st, j.target_kind, j.target_server); }

StoredFile* source_again(Job& j) {
  StorageServer* s = server_again(*j.st, j.source_kind, j.source_server);
  return s ? s->find_serial(j.source_file) : nullptr;
}

// Under the lock: the target's registration once it has left the registry
// (kept empty among the retired servers), or null.
StorageServer* target_left(Job& j) {
  for (const auto& s : j.st->catalogue.retired)
    if (s->kind == j.target_kind && s->serial == j.target_server) return s.get();
  return nullptr;
}

// The transfer into the target starts: busy, unless it is not idle (an
// invalid server stays invalid).
void mark_busy(Job& j) {
  LockHold hold(j.st->lock);
  StorageServer* t = target_again(j);
  if (t && t->status == server_status::idle) t->status = server_status::busy;
}

// The source record is still there (it may have been removed meanwhile).
bool source_present(Job& j, const char* missing) {
  LockHold hold(j.st->lock);
  if (source_again(j)) return true;
  trace(missing);
  return false;
}

bool target_usable(Job& j) {
  LockHold hold(j.st->lock);
  StorageServer* t = target_again(j);
  return t && t->status != server_status::invalid;
}

// After the gateways reported the end of the transfer: whether the target
// holds the whole file (see compare_sizes), traced when it does not or when
// its size could not be compared.
bool whole(const Job& j, StoredSize target) {
  const SizeCheck check = compare_sizes(target, j.source_size, j.source_length);
  if (check == SizeCheck::whole) return true;
  const std::string source = j.source_size.kind == StoredSize::exact
                                 ? std::to_string(j.source_size.bytes) + " bytes"
                                 : std::to_string(j.source_length) + " MB";
  const std::string of_target = "The size of " + j.target_name + " on " + j.target;
  if (check == SizeCheck::unstated) {
    trace(of_target + " can't be stated (2 GiB or more), its source " + source +
          ": taken as whole, its transfer ended well");
    return true;
  }
  // An archive says only that it has no size that fits: of a source below
  // 2 GiB, that is an archive whose listing has no size columns and which
  // answers no SIZE (or a target larger than its source).
  if (check == SizeCheck::unknown)
    trace(of_target + " can't be asked: the copy failed");
  else if (target.kind == StoredSize::too_large)
    trace(of_target + " can't be stated: its archive gives none below 2 GiB, neither in its "
          "listing nor by SIZE; its source " + source + ": the copy failed");
  else
    trace(j.target_name + " on " + j.target + " holds " + std::to_string(target.bytes) +
          " bytes, its source " + source + ": the copy failed");
  return false;
}

// Under the lock: a failed copy's target record goes, with the lines of its
// removal, before the copy gives its gateway clients back (each direction
// calls this there; end_copy, for the paths that had no client). Only the
// catalogue changes here: the stored file stays until end_copy, which
// decides its removal once this copy's own hold on the name has ended.
void drop_target_locked(Job& j) {
  if (j.dropped) return;
  j.dropped = true;
  ServerState& st = *j.st;
  if (j.store_failed) trace("b_delete_from_AS 1");
  StorageServer* t = target_again(j);
  if (StoredFile* f = t ? t->find_serial(j.target_file) : nullptr) {
    f->status &= ~copy_status::uploading;
    discard_file(f, st.lock, st.catalogue.remote_work, false);
  }
  if (j.store_failed) trace("b_delete_from_AS 2");
}

// A copy that wrote nothing ends its journal line on disk before anything
// shows that it ended (its record gone) or frees its name: else a crash
// would have the next start remove whatever the server holds there, which
// no copy wrote.
void end_unwritten_line(Job& j) {
  if (j.write == 0 || j.wrote || j.line_ended) return;
  j.line_ended = true;
  j.st->journal.ended(j.write);
  j.line_on_disk = j.st->journal.sync();
}

void drop_target(Job& j) {
  end_unwritten_line(j);
  LockHold hold(j.st->lock);
  drop_target_locked(j);
}

// What the target's server says of one name: there, absent, or nothing
// clear (with the failure's line).
using NameQuestion = std::function<TargetLook(const std::string& name)>;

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
  trace("Can't write the journal: the copy of " + j.target_name + " to " + j.target +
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
      trace("Can't tell whether " + j.target + " holds " + j.target_name +
            ": the copy failed, having written nothing");
      return false;
    }
    held.push_back(j.target_name);
    LockHold hold(j.st->lock);
    StorageServer* t = target_again(j);
    StoredFile* f = t ? t->find_serial(j.target_file) : nullptr;
    if (!f) return false;  // removed meanwhile: nothing to write
    const auto next = unique_name(*t, j.st->catalogue.remote_work, j.base, held);
    if (!next) {
      trace(j.target + " holds " + j.target_name +
            " of its own, and no other name is free: the copy failed, having written nothing");
      return false;
    }
    trace(j.target + " holds " + j.target_name + " of its own: the copy writes " + *next);
    t->rename_file(f, *next);
    j.target_name = *next;
  }
  {
    LockHold hold(j.st->lock);
    StorageServer* t = target_again(j);
    if (!t || !t->find_serial(j.target_file)) return false;
    j.write = j.st->catalogue.remote_work.begin_write(*t, j.target_name);
  }
  return noted_before_transfer(j);
}

// --- what a copy opens on its source -----------------------------------

// c opened on the source's file: noted in the journal, owed until closed.
void note_source(Job& j, Close c) {
  LockHold hold(j.st->lock);
  StorageServer* s = server_again(*j.st, j.source_kind, j.source_server);
  if (!s) return;  // unregistered meanwhile: nothing is owed there any more
  j.st->catalogue.remote_work.begin_close(*s, j.source_name, c);
  j.source_owed.closes.push_back(std::move(c));
}

template <typename Entry>
void note_source_client(Job& j, GatewayClient<Entry>& c) {
  if (!CORBA::is_nil(c.client))
    note_source(j, Close{Close::client, target_closes::reference_of(c.client.in()), 0});
}

void note_source_session(Job& j, const vfs_CMOpenOut& opened) {
  j.source_session.hold(j.source_gateway ? j.source_gateway->reference() : "", opened.handle);
  note_source(j, target_closes::session_close(opened.handle, opened.port));
}

// What the source's close noted is on disk before the transfer begins: a
// stop during the transfer leaves it to the next start. False: the
// transfer is not started.
bool sync_before_transfer(Job& j) { return noted_before_transfer(j); }

// A close of the source done: its line ends.
void closed_source(Job& j, Close::What what, const std::string& token) {
  auto& closes = j.source_owed.closes;
  const auto it = std::find_if(closes.begin(), closes.end(), [&](const Close& c) {
    return c.what == what && c.token == token;
  });
  if (it == closes.end()) return;
  j.st->catalogue.remote_work.end_close(it->work);
  closes.erase(it);
}

// The source's session closed, or owed when the content manager did not
// say it ended.
void close_source_session(Job& j, VideoClient& client, const vfs_CMSessionHandle& handle) {
  if (!target_closes::close_session(client, handle)) return;
  j.source_session.release();
  closed_source(j, Close::session, target_closes::session_close(handle, 0).token);
}

// The source's client given back, or owed when its gateway did not answer.
template <typename Entry>
void give_back_source(Job& j, GatewayClient<Entry>& client) {
  if (CORBA::is_nil(client.client)) return;
  const std::string reference = target_closes::reference_of(client.client.in());
  if (!target_closes::give_back(client)) closed_source(j, Close::client, reference);
}

// At the copy's end: what it could not close on its source is owed alone,
// and tried again as a deletion is; the file stays.
void owe_source_closes(Job& j) {
  j.source_session.release();
  if (j.source_owed.closes.empty()) return;
  LockHold hold(j.st->lock);
  StorageServer* s = server_again(*j.st, j.source_kind, j.source_server);
  if (!s) {
    // Unregistered meanwhile: what was owed there is forgotten with it.
    trace("Forgetting what a copy opened on " + j.source_name + " on " + j.source +
          ", owed by this run: the server is unregistered");
    for (const Close& c : j.source_owed.closes) j.st->catalogue.remote_work.end_close(c.work);
    j.source_owed.closes.clear();
    return;
  }
  Deletion d = deletion_on(*s, j.source_name);
  if (!d.gateway) d.gateway = j.source_gateway;
  d.keeps_file = true;
  d.before = std::move(j.source_owed);
  j.source_owed = OwedCloses{};
  j.st->catalogue.remote_work.push(j.st->lock, std::move(d));
}

// A source's session that a late answer to its open made: owed alone, as
// one the copy could not close.
void owe_late_session(ServerState* st, ServerKind kind, std::uint64_t serial,
                      const std::string& server, const std::string& file, const std::shared_ptr<Gateway>& gateway,
                      const vfs_CMOpenOut& opened) {
  trace("cmOpen of " + file + " on " + server +
        " answered after the copy stopped waiting: its session is ended");
  LockHold hold(st->lock);
  StorageServer* s = server_again(*st, kind, serial);
  if (!s) {
    trace("Forgetting what a copy opened on " + file + " on " + server +
          ", owed by this run: the server is unregistered");
    return;
  }
  Deletion d = deletion_on(*s, file);
  if (!d.gateway) d.gateway = gateway;
  d.keeps_file = true;
  d.before.closes.push_back(target_closes::session_close(opened.handle, opened.port));
  st->catalogue.remote_work.push(st->lock, std::move(d));
}

// The source's title opened, its answer received even after the call
// time-out: a session that the content manager made for it later is owed.
bool open_source(Job& j, VideoClient& client, vfs_CMOpenOut& opened, const Labels& labels) {
  const VFS_proxy_client_var c = VFS_proxy_client::_duplicate(client.client.in());
  const vfs_CMOpenIn in = open_in(j);
  ServerState* const st = j.st;
  const ServerKind kind = j.source_kind;
  const std::uint64_t serial = j.source_server;
  const std::string server = j.source, file = j.source_name;
  const std::shared_ptr<Gateway> gateway = j.source_gateway;
  return run(labels, [&] {
    opened = late_answer::made<vfs_CMOpenOut, VFS_proxy_client>(
        "cmOpen of " + file + " on " + server, c.in(),
        [in](VFS_proxy_client_ptr own) {
          vfs_CMOpenOut out;
          own->cmOpen(in, out);
          return out;
        },
        [st, kind, serial, server, file, gateway](vfs_CMOpenOut late) {
          owe_late_session(st, kind, serial, server, file, gateway, late);
        });
  });
}

// The target's client given back. A failed copy whose gateway did not
// answer owes it with the removal of what it wrote (alone, when it wrote
// nothing); a copy that succeeded owes it alone.
template <typename Entry>
void give_back_target(Job& j, GatewayClient<Entry>& client, bool ok) {
  if (ok) return target_closes::give_back_or_owe(client, j.target_gateway);
  if (auto owed = target_closes::give_back(client)) j.owed.closes.push_back(*owed);
}

// A copy that succeeded is complete to everyone once a save that records
// it is on disk. Until then it stays completing: its file kept, its
// journal line open (a crash leaves it to the start, as any unfinished
// copy), and the save tried again at the queue's next turn and at least
// every loop period. Only its record's end (a removal, its server
// unregistered) ends it otherwise: false then.
bool complete_once_saved(Job& j, std::uint64_t save) {
  bool said = false;
  for (;;) {
    const bool landed = j.st->saves.landed(save);
    {
      LockHold hold(j.st->lock);
      StorageServer* t = target_again(j);
      StoredFile* f = t ? t->find_serial(j.target_file) : nullptr;
      if (!f || !f->completing) return false;
      if (landed) {
        f->status &= ~copy_status::uploading;
        f->completing = false;
        if (said) trace("The save that records " + j.target_name + " on " + j.target +
                        " is on disk: the copy is complete");
        return true;
      }
      if (!said)
        trace("The save that records " + j.target_name + " on " + j.target +
              " failed: the copy stays completing, what it wrote kept, until a save that "
              "records it lands");
      said = true;
    }
    j.st->saves.await_landed(save, std::chrono::steady_clock::now() + save_retry_period());
  }
}

// Under the lock: what a copy that wrote nothing opened on its target and
// could not close (its client object) is owed alone, as a source's is: the
// target holds nothing of the copy's to remove.
void owe_closes_alone(Job& j, const StorageServer& on) {
  Deletion d = deletion_on(on, "");
  if (!d.gateway) d.gateway = j.target_gateway;
  d.keeps_file = true;
  d.before = std::move(j.owed);
  j.owed = OwedCloses{};
  j.st->catalogue.remote_work.push(j.st->lock, std::move(d));
}

// The last steps: the new record complete, or gone; the source read by one
// copy fewer; the target idle; then a save. What a failed copy removes, or
// one whose record was removed while it ran, is decided here alone: the
// target this copy wrote (once its transfer started), never a file that was
// there before. The deletions this queues run after the save is on disk;
// the handle reports after both. The source's reader count (its busy state)
// ends here with the rest of the copy, not where the copy dropped its
// target: a deletion that waits for its readers then runs after this copy
// has given back its clients. A copy that succeeded is complete in the
// save first and to everyone else only once that save is on disk: a crash
// in between must not drop a copy that someone saw complete (a start would
// take its target for a killed copy's and remove it).
void end_copy(Job& j, bool ok, bool clear_all) {
  end_unwritten_line(j);
  {
    LockHold hold(j.st->lock);
    ServerState& st = *j.st;
    // A transfer whose latch this copy gave up on may still write into the
    // target: its name is never chosen again. First, so that the removal
    // below is decided without this copy's own hold on the name.
    const bool reported = !j.wrote || lock_manager_i::given_up_in_this_thread() == 0;
    if (j.line_ended)
      st.catalogue.remote_work.end_unwritten(j.write, j.line_on_disk);
    else
      st.catalogue.remote_work.end_write(j.write, reported);
    StorageServer* t = target_again(j);
    StoredFile* f = t ? t->find_serial(j.target_file) : nullptr;
    if (ok && !f) ok = false;  // removed while the copy ran
    if (ok) {
      if (clear_all) f->status = copy_status::uploading;
      f->completing = true;  // complete in the saves from here on
      if (t->kind == ServerKind::video) t->calculate_capacity();
    } else {
      drop_target_locked(j);
      // A target unregistered meanwhile is cleaned up where this copy wrote
      // (its registration, its gateway), never on a server registered
      // later under its name.
      StorageServer* wrote_on = t ? t : target_left(j);
      if (wrote_on && j.wrote)
        remove_stored_file(*wrote_on, j.target_name, st.lock, st.catalogue.remote_work,
                           std::move(j.owed));
      else if (wrote_on && !j.owed.empty())
        owe_closes_alone(j, *wrote_on);
    }
    if (j.has_source) {
      if (StoredFile* s = source_again(j)) {
        if (s->readers > 0) --s->readers;
      } else {
        // Removed while read: its deletion waited for its readers.
        st.catalogue.remote_work.reader_ended(st.lock, j.source_file);
      }
    }
    if (t && t->status == server_status::busy) t->status = server_status::idle;
  }
  {
    // The save in a hold of its own: its fsync can wait for the new title's
    // data to reach the disk. The hold's end has written it.
    LockHold hold(j.st->lock);
    save_vfs_conf(*j.st);
  }
  // That save, or a newer one (which has the copy complete as well), on
  // disk: then the copy is complete to everyone.
  if (ok) ok = complete_once_saved(j, my_last_save());
  j.handle->finish(ok);
}

// The size of an uploaded title goes into its movies' descriptions, and the
// record's length follows the last one.
void take_title_size(StoredFile& f, const vfs_CMTitleStatOut& title) {
  const vfs_CMContentDescr& cd = title.contentDescr;
  const bool has_entry = cd.len > 0 && cd.val.length() > 0;
  const movie* last = nullptr;
  for (movie* m : f.movies) {
    const MovieDescription* current = m->get_description();
    if (!current || current->streams.empty()) continue;
    MovieDescription copy = *current;
    trace(size_text(current->streams.front().playsize));
    if (has_entry) copy.streams.front().playsize = size_of(cd.val[0].playsize);
    trace(size_text(copy.streams.front().playsize));
    m->set_description(std::move(copy));
    trace(size_text(m->get_description()->streams.front().playsize));
    last = m;
  }
  if (last) f.length = last->get_description()->streams.front().playsize.megabytes();
}

// A create answered late may have made the target: it is this copy's (its
// server said it held nothing under the name), owed with the sessions on
// it, and its removal waits until it is seen or the late bound has passed.
void owe_made_late(Job& j) {
  j.wrote = true;
  j.owed.open_sessions = true;
  j.owed.unseen_until = std::chrono::steady_clock::now() + late_answer::bounds().late;
}

// An upload's start without an answer, whose title is not seen: a content
// manager may make a title known only once its session is closed, so that
// tells nothing of a create its gateway carried out late.
void owe_late_create(Job& j, const std::string& what) {
  const auto late = std::chrono::duration_cast<std::chrono::seconds>(late_answer::bounds().late);
  trace(what + ": no " + j.target_name + " on " + j.target +
        " yet: the copy failed; what the start may make there is removed once seen, or after " +
        std::to_string(late.count()) + " s");
  owe_made_late(j);
}

// The wait for the gateway's report on a transfer whose start call ended
// as start says, bounded (wait_bounded) by the growth of the target that
// look finds. A start whose answer was lost (its call time-out
// passed once the request was out) may well have been carried out by a slow
// gateway, which then reports through the latch. So the latch is given a
// slice first; without a report the gateway is asked whether the target is
// there (its calls are served one at a time, after the start). Once there,
// the transfer is waited for like a started one and what it wrote is this
// copy's. Only a plain "no such file" or "no such title" takes the start
// for refused, and only where the transfer would not hold its target open
// (held): of an upload's title, it tells nothing, and the copy fails with
// what it may have made owed (owe_late_create). Any other answer leaves the
// target maybe there: it is taken as this copy's and waited for all the
// same, and a failed copy removes it.
// Only these first questions write their failures; the growth watch's,
// asked at the looks' pace, write none. held: the transfer holds its target
// open once it is made (an upload's title), so that once the start is known
// to have been carried out (answered, or its target seen) the growth watch
// takes its looks as held_open says.
lock_manager_status await_report(Job& j, Start start, lock_manager_i* latch,
                                 CORBA::Object_ptr watched, const std::string& what,
                                 const TargetSeen& look, bool held = false) {
  const TargetSeen made = [&look, held] { return held ? held_open(look()) : look(); };
  if (start == Start::started) {
    j.wrote = true;
    return wait_bounded(latch, watched, j.limits, what, made);
  }
  trace(what + ": no answer to the start; the gateway may have gone on with it");
  for (int asked = 0;;) {
    lock_manager_status status = lm_failed;
    if (latch->wait_for(j.limits.slice, status)) {
      j.wrote = true;  // it did go on: its report came
      return status;
    }
    const TargetLook seen = look();
    if (!seen.failure.empty()) trace(seen.failure);
    const Written w = seen.written;
    if (w == Written::there) {
      trace(what + ": " + j.target_name + " is on " + j.target + ": waiting for its report");
      j.wrote = true;
      return wait_bounded(latch, watched, j.limits, what, made);
    }
    if (w == Written::absent && held) {
      owe_late_create(j, what);
      retire(latch);
      return lm_failed;
    }
    if (w == Written::absent) {
      trace(what + ": no " + j.target_name + " on " + j.target + ": not started");
      retire(latch);
      return lm_failed;
    }
    if (++asked >= j.limits.silent_probes) {
      trace(what + ": nothing known of " + j.target_name + " on " + j.target +
            ": waiting for its report while it grows");
      break;
    }
  }
  j.wrote = true;
  return wait_bounded(latch, watched, j.limits, what, look);
}

// --- into an archive server ---------------------------------------------

// The target half shared by the outside sender and the other archive: the
// archive's daemon takes the file from ip:port. When stored is given, a
// store that ended well is followed by the question of its stored size.
bool store_into_archive(Job& j, const std::string& ip, CORBA::UShort port,
                        StoredSize* stored = nullptr) {
  trace("add_file_thread_fun start");
  if (!target_usable(j)) {
    trace("Can't add a file into *INVALID* AS proxy server");
    drop_target(j);
    return false;
  }
  ArchiveClient& client = j.archive_target;
  bool ok = false;
  if (client.open(j.target_gateway, labelled("create_client")) &&
      claim_name(j, on_archive(client))) {
    mark_busy(j);
    lock_manager_i* latch = nullptr;
    lock_manager_var lm;
    const bool made = new_latch(lm, latch);
    Start start = Start::failed;
    if (made) start = run_start(plain("store_file"), [&] {
      client->store_file(lm.in(), j.target_name.c_str(), ip.c_str(), port);
    });
    if (start == Start::failed) {
      retire(latch);
    } else {
      ok = await_report(j, start, latch, client.client.in(), "store_file",
                        [&] { return look_at_archive_file(client, j.target_name); }) ==
           lm_success;
      trace(ok ? "add_file_thread_fun lm_success" : "add_file_thread_fun lm_failed");
      if (ok && stored) *stored = archive_size(client, j.target_name);
    }
  }
  // The copy's end removes what the store wrote.
  j.store_failed = !ok;
  if (!ok) drop_target(j);
  give_back_target(j, client, ok);
  return ok;
}

void sender_to_archive(Job& j) {
  if (j.description.streams.empty()) return end_copy(j, false, false);
  const StreamDescription& b = j.description.streams.front();
  const bool ok = store_into_archive(j, b.source_ip, b.source_port);
  end_copy(j, ok, false);
}

void video_to_archive(Job& j) {
  if (!target_usable(j)) {
    trace("Can't add a file into *INVALID* AS proxy server");
    return end_copy(j, false, false);
  }
  ArchiveClient& a_client = j.archive_target;
  VideoClient& v_client = j.video_source;
  bool ok = false;
  const bool a_ok = a_client.open(j.target_gateway, two_gateway_labels("AS create_client"));
  const bool v_ok = a_ok && v_client.open(j.source_gateway, two_gateway_labels("VFS create_client"));
  if (v_ok) note_source_client(j, v_client);
  if (a_ok && v_ok) {
    trace("add_file_from_vfs_thread_fun:: mattr.bitstreams.length() = " +
          std::to_string(j.description.streams.size()));
    if (!j.description.streams.empty() &&
        source_present(j, "Sorry, can't find this file on requested VFS") &&
        claim_name(j, on_archive(a_client))) {
      mark_busy(j);
      j.source_size = title_size(v_client, j.source_name);
      vfs_CMOpenOut opened;
      CORBA::String_var address;
      const bool open_ok = open_source(j, v_client, opened, labelled("cmOpen"));
      if (open_ok) note_source_session(j, opened);
      const bool address_ok =
          open_ok && run(labelled("cmOpen"), [&] { address = v_client->getVFSIPAddress(); });
      if (address_ok) {
        lock_manager_i* latch = nullptr;
        lock_manager_var lm;
        const bool made = new_latch(lm, latch);
        Start start = Start::failed;
        if (made && sync_before_transfer(j)) start = run_start(plain("store_file"), [&] {
          a_client->store_file(lm.in(), j.target_name.c_str(), address.in(),
                               static_cast<CORBA::UShort>(opened.port));
        });
        if (start == Start::failed) {
          retire(latch);
        } else {
          ok = await_report(j, start, latch, a_client.client.in(), "store_file",
                            [&] { return look_at_archive_file(a_client, j.target_name); }) ==
               lm_success;
          trace(ok ? "add_file_from_vfs_thread_fun lm_success"
                   : "add_file_from_vfs_thread_fun lm_failed");
          // The daemon answers a sender's end of data alike, whole or cut.
          if (ok) ok = whole(j, archive_size(a_client, j.target_name));
        }
      }
      // The source's session is closed on every path that opened it.
      if (open_ok) close_source_session(j, v_client, opened.handle);
    }
  }
  if (!ok) drop_target(j);
  give_back_target(j, a_client, ok);
  give_back_source(j, v_client);
  owe_source_closes(j);
  end_copy(j, ok, true);
}

void archive_to_archive(Job& j) {
  bool source_invalid = false;
  {
    LockHold hold(j.st->lock);
    StorageServer* s = server_again(*j.st, j.source_kind, j.source_server);
    source_invalid = !s || s->status == server_status::invalid;
  }
  if (source_invalid) {
    trace("Can't add a file from *INVALID* AS proxy server");
    return end_copy(j, false, false);
  }
  ArchiveClient& client = j.archive_source;
  bool ok = false;
  const bool opened = client.open(j.source_gateway, labelled("create_client"));
  if (opened) note_source_client(j, client);
  if (opened && !j.description.streams.empty() &&
      source_present(j, "Sorry, can't find this file on requested AS")) {
    j.source_size = archive_size(client, j.source_name);
    const bool noted = sync_before_transfer(j);
    lock_manager_i* latch = nullptr;
    lock_manager_var lm;
    const bool made = noted && new_latch(lm, latch);
    CORBA::String_var ip;
    CORBA::UShort port = 0;
    const bool started = made && run(plain("retrieve_file_out"), [&] {
      client->retrieve_file_out(lm.in(), j.source_name.c_str(), ip.out(), port);
    });
    if (!started) {
      retire(latch);
    } else {
      // The target's daemon connects to the source's passive port: the
      // target half runs first, then the source reports the end of its send.
      StoredSize stored;
      const bool target_ok = store_into_archive(j, ip.in(), port, &stored);
      bool source_ok = false;
      if (j.wrote) {
        // The target's transfer has ended, so it grows no more, whatever
        // size it can state: a source that never reports holds the copy
        // only for the growth bound.
        const TargetLook ended{Written::there, StoredSize::of(0), ""};
        source_ok = wait_bounded(latch, client.client.in(), j.limits, "retrieve_file_out",
                                 [&] { return ended; }) == lm_success;
      } else {
        retire(latch);  // nobody will fetch what the source offers
      }
      trace(source_ok ? "add_file_from_as_thread_fun lm_success"
                      : "add_file_from_as_thread_fun lm_failed");
      ok = target_ok && source_ok && whole(j, stored);
    }
  }
  if (!ok) drop_target(j);
  give_back_source(j, client);
  owe_source_closes(j);
  end_copy(j, ok, false);
}

// --- into a video server ------------------------------------------------

// The upload: the target's gateway creates the title and fills it from
// ip:port; on success the title's size goes into its movies.
bool upload_into_video(Job& j, const std::string& ip, CORBA::UShort port) {
  VideoClient& client = j.video_target;
  vfs_CMTitleStatOut_var title;
  bool ok = false;
  if (client.open(j.target_gateway, labelled("VFS create_client")) &&
      !j.description.streams.empty() && claim_name(j, on_video(client))) {
    mark_busy(j);
    lock_manager_i* latch = nullptr;
    lock_manager_var lm;
    const bool made = new_latch(lm, latch);
    Labels labels{[](long code, const std::string& reason) {
                    return "cmCreate_in Error: " + std::to_string(code) + ": " + reason;
                  },
                  "Exception during cmCreate_in:"};
    Start start = Start::failed;
    if (made) start = run_start(labels, [&] {
      client->cmCreate_in(lm.in(), create_in(j), ip.c_str(), port);
    });
    if (start == Start::failed) {
      retire(latch);
    } else {
      ok = await_report(j, start, latch, client.client.in(), "cmCreate_in",
                        [&] { return look_at_title(client, j.target_name); }, true) ==
           lm_success;
      if (ok) {
        trace("add_file_thread_fun lm_success");
        // From another server the source's size is known; from an outside
        // sender the title's size is taken as the movie's. An answer that
        // tells none fails nothing: the title is asked again.
        const bool told = status_after_close(client, j.target_name, j.limits, j.has_source,
                                             j.target_name + " on " + j.target, title);
        ok = !j.has_source ? told : whole(j, told ? StoredSize::of(*title_bytes(title.in()))
                                                  : StoredSize{});
      } else {
        trace("add_file_thread_fun lm_failed");
      }
    }
  }
  if (ok) {
    // The title's size reaches its movies before the client is given back.
    LockHold hold(j.st->lock);
    StorageServer* t = target_again(j);
    StoredFile* f = t ? t->find_serial(j.target_file) : nullptr;
    if (f) take_title_size(*f, title.in());
  }
  // Its session is the gateway's: only a list of the sessions on the title
  // finds it, should the gateway have left it open.
  if (!ok && j.wrote) j.owed.open_sessions = true;
  if (!ok) drop_target(j);
  give_back_target(j, client, ok);
  return ok;
}

void sender_to_video(Job& j) {
  bool ok = false;
  if (!j.description.streams.empty()) {
    const StreamDescription& b = j.description.streams.front();
    ok = upload_into_video(j, b.source_ip, b.source_port);
  } else {
    upload_into_video(j, "", 0);  // traces its client steps, moves nothing
  }
  end_copy(j, ok, false);
}

void archive_to_video(Job& j) {
  ArchiveClient& a_client = j.archive_source;
  VideoClient& v_client = j.video_target;
  bool ok = false;
  const bool a_ok = a_client.open(j.source_gateway, two_gateway_labels("AS create_client"));
  if (a_ok) note_source_client(j, a_client);
  const bool v_ok = a_ok && v_client.open(j.target_gateway, two_gateway_labels("VFS create_client"));
  if (a_ok && v_ok && !j.description.streams.empty() &&
      source_present(j, "Sorry, can't find this file on requested AS") &&
      claim_name(j, on_video(v_client))) {
    mark_busy(j);
    vfs_CMCreateOut created;
    // The size the create declares, which the new session may only give
    // back (its looks then ask the title).
    const StreamSize& playsize = j.description.streams.front().playsize;
    const std::optional<std::int64_t> declared =
        playsize.count ? std::optional<std::int64_t>(playsize.bytes()) : std::nullopt;
    const Start create =
        run_start(labelled("cmCreate"), [&] { v_client->cmCreate(create_in(j), created); });
    if (create == Start::uncertain) {
      // The content manager may yet make the title and its session: both
      // are this copy's own, ended and removed as a failed copy's.
      trace("cmCreate: no answer; " + j.target_name + " on " + j.target +
            " may be made yet, and is removed with its sessions");
      owe_made_late(j);
    }
    if (create == Start::started) {
      j.wrote = true;  // the title is ours from here on
      j.target_session.hold(j.target_gateway ? j.target_gateway->reference() : "", created.handle);
      bool session_open = true;
      CORBA::String_var address;
      Labels address_labels = labelled("cmCreate");
      address_labels.system = "Exception during retrieve_file:";
      if (run(address_labels, [&] { address = v_client->getVFSIPAddress(); })) {
        lock_manager_i* latch = nullptr;
        lock_manager_var lm;
        const bool made = new_latch(lm, latch);
        Labels labels{[](long code, const std::string& reason) {
                        return "Exception during retrieve_file: " + std::to_string(code) + ": " +
                               reason;
                      },
                      "Exception during retrieve_file:"};
        // A start without an answer fails here as a refused one: the
        // session's abort below stops whatever the archive may send.
        const bool started = made && sync_before_transfer(j) && run(labels, [&] {
          a_client->retrieve_file(lm.in(), j.source_name.c_str(), address.in(),
                                  static_cast<CORBA::UShort>(created.port));
        });
        // The source's size is asked while its data flow: the question
        // is a session of its own on the archive, whose log-in (a
        // standard daemon's takes long) would otherwise add to the copy.
        if (started) j.source_size = archive_size(a_client, j.source_name);
        if (!started) {
          retire(latch);
        } else if (wait_bounded(latch, a_client.client.in(), j.limits, "retrieve_file", [&] {
                     // The title is its session's while the session is open.
                     return held_open(look_at_created_title(v_client, created.handle, declared,
                                                            j.target_name));
                   }) == lm_success) {
          trace("add_file_from_as_thread_fun lm_success");
          ok = run(labelled("cmClose"), [&] { v_client->cmClose(created.handle); });
          session_open = !ok;
          if (ok) ok = whole(j, closed_title_size(j, v_client));
        } else {
          trace("add_file_from_as_thread_fun lm_failed");
        }
      }
      // A failed download aborts its session before the title is deleted,
      // where the content manager's status still shows it the copy's; one
      // that is not ended yet is owed with the deletion, before it.
      j.target_session.release();
      if (session_open &&
          !target_closes::end_shown(v_client, created.handle, created.port, j.target_name,
                                    j.target, j.target_gateway ? j.target_gateway->reference() : ""))
        j.owed.closes.push_back(target_closes::session_close(created.handle, created.port));
    }
  }
  if (!ok) drop_target(j);
  give_back_source(j, a_client);
  owe_source_closes(j);
  give_back_target(j, v_client, ok);
  end_copy(j, ok, false);
}

void video_to_video(Job& j) {
  VideoClient& client = j.video_source;
  bool ok = false;
  if (client.open(j.source_gateway, labelled("VFS create_client"))) {
    note_source_client(j, client);
    trace("add_file_from_vfs_thread_fun:: mattr.bitstreams.length() = " +
          std::to_string(j.description.streams.size()));
    if (!j.description.streams.empty()) {
      j.source_size = title_size(client, j.source_name);
      vfs_CMOpenOut opened;
      CORBA::String_var address;
      const Labels labels = labelled("cmOpen, getVFSIPAddress");
      const bool open_ok = open_source(j, client, opened, labels);
      if (open_ok) note_source_session(j, opened);
      if (open_ok && run(labels, [&] { address = client->getVFSIPAddress(); }) &&
          sync_before_transfer(j)) {
        StreamDescription& b = j.description.streams.front();
        b.source_ip = address.in();
        b.source_port = static_cast<std::uint16_t>(opened.port);
        ok = upload_into_video(j, b.source_ip, b.source_port);
      }
      if (open_ok) close_source_session(j, client, opened.handle);
    }
  }
  if (!ok) drop_target(j);
  give_back_source(j, client);
  owe_source_closes(j);
  end_copy(j, ok, false);
}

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
    trace(std::string("copy thread: ") + e.what());
    if (!j->handle->done()) drop_target(*j);
    give_back_clients(*j);
    if (!j->handle->done()) end_copy(*j, false, false);
  } catch (const CORBA::Exception& e) {
    trace("copy thread: " + exception_text(e));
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
  auto j = std::make_unique<Job>();
  j->st = &st;
  j->direction = direction_of(t.kind, source);
  j->target_kind = t.kind;
  j->target = t.name;
  j->target_server = t.serial;
  j->target_gateway = t.gateway;
  j->target_name = order.record->name;
  j->base = base_name.empty() ? order.record->name : base_name;
  j->target_file = order.record->serial;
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
  j->limits = WaitLimits::from_environment();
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
  if (!sys::start_detached(run_copy, j)) {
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

void install_remote_deletion(ServerState& st) {
  install_remote_calls(st);
  start_remote_work(st);
}

void install_remote_calls(ServerState& st) {
  st.catalogue.remote_work.set_saver([&st] { save_at_release(st); });
  st.catalogue.remote_work.set_journal([&st](const Work& w) { st.journal.begun(w); },
                                     [&st](std::uint64_t id) { st.journal.ended(id); });
  // A client object made after its call stopped waiting, that its gateway
  // did not take back at once: owed on the server whose gateway it is.
  copy_steps::set_lost_clients([&st](const std::shared_ptr<Gateway>& g, const std::string& ref) {
    owe_client_give_back(st, g, ref);
  });
  // Its beginning is on disk before the gateway is asked (the save's sync
  // has written it already, as a rule); while it cannot be, nothing is.
  st.catalogue.remote_work.set_remover(
      once_noted([&st] { return st.journal.sync(); }, remove_on_server));
}

void start_remote_work(ServerState& st) {
  st.catalogue.remote_work.start_retries(st.lock, retry_limits_from_environment());
}

