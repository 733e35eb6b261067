// file_manager_i.cpp -- stored files moved by hand (user id 0 only): a copy
// onto another server, a transfer (a copy whose source goes once it has
// succeeded) and the removal of one server's copy.
#include "file_manager_i.h"

#include "detached.h"
#include "movie.h"
#include "record_ends.h"
#include "state_files.h"
#include "trace.h"

namespace {

// The copy of m on the server of that name, from its archive list first.
StoredFile* copy_on(const movie& m, const std::string& server) {
  // The archive list is searched before the file list, so when both hold a copy on a server of
  // that name, the archive copy is the one returned; records without a server are skipped.
  for (StoredFile* f : m.get_archive_list())
    if (f->server && f->server->name == server) return f;
  for (StoredFile* f : m.get_file_list())
    if (f->server && f->server->name == server) return f;
  return nullptr;
}

std::int32_t first_stream_length(const movie& m) {
  const MovieDescription* d = m.get_description();
  // Zero when the movie has no description or its description has no streams.
  return d && !d->streams.empty() ? d->streams.front().playsize.megabytes() : 0;
}

// The number copy_file answers for a copy into a video server (its thread is
// detached, so the copy's own number stands in for a thread id).
CORBA::Short copy_number(std::uint64_t serial) {
  // Maps any serial onto 1..32767, so the answer fits a Short and is never 0, which archive copies
  // answer: serial 32766 gives 32767 and serial 32767 gives 1.
  return static_cast<CORBA::Short>(serial % 32767 + 1);
}

// Everything the detached removal needs, held as server kind, name and serial rather than
// pointers, because the lock is let go while it waits and the records are looked up again
// afterwards.
struct RemovalJob {
  WorkerCount counted;
  ServerState* st = nullptr;
  file_manager_i* servant = nullptr;
  std::string path;
  std::shared_ptr<CopyHandle> copy;
  ServerKind source_kind = ServerKind::archive;
  std::string source_server;
  std::uint64_t source_file = 0;
  ServerKind target_kind = ServerKind::archive;
  std::string target_server;
  std::uint64_t target_file = 0;
};

// The movies that share a transferred copy lose it with its removal: each
// shares the new copy instead, unless it has a copy on that server already.
void share_new_copy(const StoredFile& source, StoredFile& made) {
  // An incomplete copy, or one without a server, is shared with no movie.
  if (!made.complete() || !made.server) return;
  for (movie* m : source.movies) {
    // Skips every movie that already has a copy on made's server, which includes the movie the
    // copy was made for, since copy_from_held listed it there.
    if (copy_on(*m, made.server->name)) continue;  // the one transferred among them
    // Each movie that takes the new copy adds one reference to it and is associated with it under
    // its own admin weight and made's length.
    ++made.refs;
    made.set_associated_movie(m, m->get_admin_weight(), made.length);
    // The list is picked by the new copy's server kind, as copy_from_held does.
    if (made.server->kind == ServerKind::archive)
      m->add_to_archive_list(&made);
    else
      m->add_to_file_list(&made);
  }
}

}  // namespace

std::string file_manager_i::last_component(const std::string& path) {
  // An empty path gives ".", and a path made only of slashes gives "/".
  if (path.empty()) return ".";
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  // Trailing slashes are skipped. For "/a/b/", end is 3 (the 'b') and start is 2, so the result is
  // substr(3, 1) = "b"; for "abc", start is npos and the whole "abc" comes back.
  const std::size_t start = path.find_last_of('/', end);
  return path.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

movie* file_manager_i::movie_from_path(directory* start, const std::string& path, int uid) {
  std::string base, dir;
  bool has_base = false, has_dir = false;
  // Null for a path that cannot be split, has no last name, or has an empty one; null as well when
  // the directory part cannot be reached with uid's rights.
  if (!divide_basename(path, base, has_base, dir, has_dir) || !has_base || base.empty())
    return nullptr;
  directory* d = has_dir ? parse_path(start, dir, uid) : start;
  return d ? d->get_movie(base) : nullptr;
}

std::string file_manager_i::copy_file_line(const std::string& path, const std::string& source,
                                           const std::string& destination) {
  return "<<copy_file>> " + path + " from " + source + " to " + destination + " called";
}

void file_manager_i::refuse_unless_root(const context& c) {
  if (c.user_id != 0) refuse<file_operation_failed>("Sorry, only root can perform file operations");
}

void file_manager_i::refuse_movie_not_found(const context& c, const std::string& path) {
  trace("cwd: " + absolute_path(c.current_dir) + " name: " + path +
        " uid: " + std::to_string(c.user_id));
  refuse<file_operation_failed>("Movie not found (invalid path?)");
}

file_manager_i::CopyStarted file_manager_i::copy_file_held(context& c, const std::string& path,
                                                           const std::string& source,
                                                           const std::string& destination) {
  // The checks run in a fixed order (root, then the movie, then its copy on source), so each
  // refusal carries the text of the first check that fails.
  refuse_unless_root(c);
  movie* m = movie_from_path(c.current_dir, path, c.user_id);
  if (!m) refuse_movie_not_found(c, path);
  StoredFile* from = copy_on(*m, source);
  if (!from) refuse<file_operation_failed>("Movie not present on source");
  return copy_from_held(*m, *from, last_component(path), source, destination);
}

file_manager_i::CopyStarted file_manager_i::copy_from_held(movie& m, StoredFile& from,
                                                           const std::string& stored_name,
                                                           const std::string& source,
                                                           const std::string& destination) {
  // A movie that already has a copy on the destination is refused before the destination server is
  // even looked up.
  if (copy_on(m, destination))
    refuse<file_operation_failed>("Movie already stored on destination system");
  ServerRegistry& reg = st_.catalogue.servers;
  // Archive servers are looked up before video servers, so a name that both kinds use resolves to
  // the archive server.
  StorageServer* target = reg.find(ServerKind::archive, destination);
  if (!target) target = reg.find(ServerKind::video, destination);
  if (!target) {
    trace("file_manager_i::copy_file <== wrong destination or source ==> dest_name=" +
          destination + ", source_name=" + source);
    refuse<file_operation_failed>("Wrong destination or source server");
  }
  if (!readable_copy(from))
    refuse<file_operation_failed>("The copy on the source can't be read now");
  // The name is made unique on the target and also against remote_work, so two copies that are
  // running at once cannot pick the same name.
  auto name = unique_name(*target, st_.catalogue.remote_work, stored_name);
  if (!name) refuse<file_operation_failed>("Can't create unique file name");
  auto record = std::make_unique<StoredFile>(*name);
  // The new record is tied to m with m's admin weight and the length of m's first stream, which is
  // 0 when m has no streams.
  record->set_associated_movie(&m, m.get_admin_weight(), first_stream_length(m));
  CopyOrder order;
  order.target = target;
  order.record = std::move(record);
  order.source = &from;
  if (const MovieDescription* d = m.get_description()) order.description = *d;
  CopyStarted out;
  out.source_kind = from.server->kind;
  out.source_server = from.server->name;
  out.source_file = from.serial;
  out.target_kind = target->kind;
  out.target_server = target->name;
  const bool archive = target->kind == ServerKind::archive;
  CopyStart started = start_copy(st_, std::move(order), stored_name);
  // A code of -2 is refused as too long; every other non-zero code gets a refusal that depends on
  // the target kind.
  if (started.code == -2) refuse<file_operation_failed>("File too long");
  if (started.code != 0)
    refuse<file_operation_failed>(archive ? "Storing file on AS failed"
                                          : "Storing file on VFS failed");
  out.target_file = started.record->serial;
  // An archive copy leaves result at its default of 0; a video copy answers copy_number of the new
  // record's serial.
  if (archive) {
    m.add_to_archive_list(started.record);
  } else {
    m.add_to_file_list(started.record);
    out.result = copy_number(started.record->serial);
  }
  out.handle = started.handle;
  trace("File copied");
  // The state is saved only after the new record has been listed on m.
  save();
  return out;
}

CORBA::Short file_manager_i::copy_file(const session_context& ctx, const char* path,
                                       const char* source_server, const char* destination_server) {
  // The trace line is written before the session, root and path checks, so refused calls are
  // traced too.
  trace(copy_file_line(path, source_server, destination_server));
  return changed<file_operation_failed>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    context& c = session_or_refuse<file_operation_failed>(st_, ctx);
    return copy_file_held(c, path, source_server, destination_server).result;
  });
}

CORBA::Short file_manager_i::transfer_file(const session_context& ctx, const char* path,
                                           const char* source_server,
                                           const char* destination_server) {
  // transfer_file writes its own line first, and then, once root is confirmed, copy_file's line as
  // well.
  trace(std::string("<<transfer_file>> ") + path + " from " + source_server + " to " +
        destination_server + " called");
  return changed<file_operation_failed>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    context& c = session_or_refuse<file_operation_failed>(st_, ctx);
    refuse_unless_root(c);
    trace(copy_file_line(path, source_server, destination_server));
    // Any refusal from the copy propagates from here, so a refused transfer starts no thread and
    // removes nothing.
    CopyStarted copy = copy_file_held(c, path, source_server, destination_server);
    auto job = std::make_unique<RemovalJob>();
    job->st = &st_;
    job->servant = this;
    job->path = path;
    job->copy = copy.handle;
    job->source_kind = copy.source_kind;
    job->source_server = copy.source_server;
    job->source_file = copy.source_file;
    job->target_kind = copy.target_kind;
    job->target_server = copy.target_server;
    job->target_file = copy.target_file;
    // Waits for the copy without the lock, then removes the copy that was
    // read, found again by its number, only when the copy succeeded. The
    // removal is remove_file_from's, with its lines, on that very record. A
    // failed copy leaves the source in place and writes no line of its own;
    // every outcome ends with a save.
    auto body = [](std::unique_ptr<RemovalJob> j) {
      // The wait happens without the server lock.
      j->copy->wait();
      // The lock is taken only after the wait, so the source and the new record are found again by
      // serial in case they changed or went away meanwhile.
      LockHold step(j->st->lock);
      if (!j->copy->succeeded()) {
        save_vfs_conf(*j->st);
        return;
      }
      trace("<<remove_file_from>> " + j->path + " from " + j->source_server + " called");
      StorageServer* s = j->st->catalogue.servers.find(j->source_kind, j->source_server);
      StoredFile* f = s ? s->find_serial(j->source_file) : nullptr;
      // The source record may have been removed while the copy was running; in that case only a
      // save is done.
      if (!f) {
        trace("thr_fun_remove_file: " + j->path + "failure: Can't find file on source!");
        save_vfs_conf(*j->st);
        return;
      }
      // The new copy is shared before the source record is discarded, so the movies that listed
      // the source are handed the new copy first.
      if (StorageServer* t = j->st->catalogue.servers.find(j->target_kind, j->target_server))
        if (StoredFile* made = t->find_serial(j->target_file)) share_new_copy(*f, *made);
      j->servant->remove_record_held(*f);
      trace("File removed");
      save_vfs_conf(*j->st);
      trace("thr_fun_remove_file: Movie transfered: " + j->path);
      save_vfs_conf(*j->st);
    };
    // When no thread can be started, the copy still goes ahead but the source is kept, and the
    // call still answers 0.
    if (!sys::start_detached<RemovalJob>(body, job))
      trace("thr_fun_remove_file: " + std::string(path) +
            "failure: no thread to remove the source; it stays");
    // A transfer answers 0 even when it copies to a video server, whereas copy_file answers
    // copy_number in that case.
    return 0;
  });
}

void file_manager_i::remove_record_held(StoredFile& f) {
  // The record is discarded by identity, with the server lock and the remote_work queue passed
  // along.
  discard_file(&f, st_.lock, st_.catalogue.remote_work);
}

CORBA::Short file_manager_i::remove_file_from(const session_context& ctx, const char* path,
                                              const char* server_name) {
  trace(std::string("<<remove_file_from>> ") + path + " from " + server_name + " called");
  return changed<file_operation_failed>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    context& c = session_or_refuse<file_operation_failed>(st_, ctx);
    refuse_unless_root(c);
    ServerRegistry& reg = st_.catalogue.servers;
    // As in copy_from_held, a name used by both kinds resolves to the archive server.
    StorageServer* s = reg.find(ServerKind::archive, server_name);
    if (!s) s = reg.find(ServerKind::video, server_name);
    if (!s) refuse<file_operation_failed>("Can't find this file");
    // The file is looked up only by the path's last component on that server; the directory part
    // of the path is not used.
    StoredFile* f = s->find_file(last_component(path));
    if (!f) refuse<file_operation_failed>("Can't find file on source!");
    // A running copy still reads or writes it.
    if ((f->uploading() && !f->completing) || f->readers > 0)
      refuse<file_operation_failed>("File is in use by a running copy");
    remove_record_held(*f);
    trace("File removed");
    save();
    return 0;
  });
}
