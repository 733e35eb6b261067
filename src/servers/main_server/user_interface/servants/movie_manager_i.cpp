// movie_manager_i.cpp -- the movie operations: describe, insert (upload into
// a video server, then the archive copy), remove, copy, and change a
// movie's owner, rights and administrator's weight.
#include "movie_manager_i.h"

#include "atomic_file.h"
#include "detached.h"
#include "movie_convert.h"
#include "movie_removal.h"
#include "names.h"
#include "placement.h"
#include "priority.h"
#include "record_ends.h"
#include "request_links.h"
#include "save_format.h"
#include "save_frame.h"
#include "state_files.h"
#include "stored_file.h"
#include "trace.h"
#include "user_lookup.h"


namespace {

// A movie path split into its directory (resolved with the session's
// rights) and its last name; false when it names no movie or the
// directory cannot be reached (dir then null).
struct MoviePlace {
  directory* dir = nullptr;
  std::string name;
};
bool split_movie_path(const context& c, const std::string& path, MoviePlace& out) {
  std::string base, dir;
  bool has_base = false, has_dir = false;
  if (!directory_manager_i::divide_basename(path, base, has_base, dir, has_dir) || !has_base ||
      base.empty())
    return false;
  out.name = base;
  out.dir = has_dir ? directory_manager_i::parse_path(c.current_dir, dir, c.user_id)
                    : c.current_dir;
  return true;
}

}  // namespace

movie* movie_manager_i::get_movie_from_path(directory* start, const std::string& path, int uid) {
  context c;
  c.current_dir = start;
  c.user_id = uid;
  MoviePlace at;
  if (!split_movie_path(c, path, at) || !at.dir) return nullptr;
  return at.dir->get_movie(at.name);
}

movie_data* movie_manager_i::get_movie_info(const session_context& ctx, const char* path) {
  LockHold hold(st_.lock);
  context& c = session_or_refuse<no_info_available>(st_, ctx);
  movie* m = get_movie_from_path(c.current_dir, path, c.user_id);
  if (!m) refuse<no_info_available>("Movie not found (invalid path?)");
  movie_data_var out = new movie_data;
  out->length = m->get_description() ? reported_length(*m->get_description()) : -1;
  out->cd.name = m->get_movie_name().c_str();
  out->cd.permissions = m->get_access_rights();
  out->movie_stat = static_cast<CORBA::Short>(calculate_status(*m));
  const auto users = read_user_file(st_);
  if (!users) refuse<no_info_available>(kNoUserFile);
  const auto owner = find_user_by_id(*users, m->get_owner_id());
  if (!owner) refuse<no_info_available>("Movie owner not in database...");
  out->cd.owner = owner->name.c_str();
  describe_copies(*m, out->present_VFS, out->present_AS);
  out->best_choice = "Not available";
  describe_requests(st_, *m, *users, out->res_list);
  trace(std::string("<<get_movie_info>> about ") + path + " called");
  return out._retn();
}

CORBA::Short movie_manager_i::insert_movie(const session_context& ctx,
                                           const MovieAttributes& attributes) {
  const std::string name = attributes.name.in();
  trace("<<insert_movie>> " + name + " called");
  if (name == "save_conf") {
    trace("<<insert_movie: save_conf");
    // Through the one save queue, like every other save: no older state is
    // ever written over a newer one.
    return changed<request_invalid>(st_, [&]() -> CORBA::Short {
      LockHold hold(st_.lock);
      context& c = session_or_refuse<request_invalid>(st_, ctx);
      if (c.user_id != 0) refuse<request_invalid>("Sorry, only root can write the saved state");
      save_at_release(st_);
      return 0;
    });
  }
  std::string server;
  {
    LockHold hold(st_.lock);
    // The session first, so that a stranger learns nothing of the servers.
    session_or_refuse<request_invalid>(st_, ctx);
    const StorageServer* v = find_less_loaded_video();
    if (!v) refuse<request_invalid>("Can't select Virtual File System to store file");
    server = v->name;
  }
  // Another client may unregister it meanwhile; insert_movie_in looks for
  // it again by name.
  return insert_movie_in(ctx, attributes, server.c_str());
}

CORBA::Short movie_manager_i::remove_movie(const session_context& ctx, const char* path) {
  trace(std::string("<<remove_movie>> ") + path + " called");
  return changed<request_invalid>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    context& c = session_or_refuse<request_invalid>(st_, ctx);
    MoviePlace at;
    if (!split_movie_path(c, path, at)) refuse<request_invalid>("Can't remove movie with empty name");
    if (!at.dir) refuse<request_invalid>("Can't change path as requested by user...");
    std::unique_ptr<movie> taken;
    if (at.dir->remove_movie(at.name, c.user_id, taken) != 0)
      refuse<request_invalid>("Movie not found or you have no permission to remove it");
    release_movie(st_, std::move(taken));
    save();
    return 0;
  });
}

CORBA::Short movie_manager_i::copy_movie(const session_context& ctx, const char* source_path,
                                         const char* destination_path, CORBA::Boolean brutal) {
  trace(std::string("<<copy_movie>> ") + source_path + " to " + destination_path +
        (brutal ? " (brutal)" : "") + " called");
  return changed<request_invalid>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    context& c = session_or_refuse<request_invalid>(st_, ctx);
    movie* source = get_movie_from_path(c.current_dir, source_path, c.user_id);
    if (!source) refuse<request_invalid>("Movie doesn't exist");
    MoviePlace at;
    if (!split_movie_path(c, destination_path, at))
      refuse<request_invalid>("Can't insert movie with empty name!!!");
    if (!at.dir) refuse<request_invalid>("Can't change path as requested by user...");
    if (auto problem = name_problem(at.name, NameKind::catalogue))
      refuse<request_invalid>(bad_name_reason("movie", *problem));
    movie* old = at.dir->get_movie(at.name);
    if (old && !brutal) refuse<request_invalid>("File already exists");
    // Removing the old movie and inserting the copy both need the right to
    // write the directory: refused before anything changes, with the text of
    // the step that would refuse.
    if (!at.dir->may_write(c.user_id))
      refuse<request_invalid>(old ? "You have no permission to remove old movie"
                                  : "You have no permission to insert new movie");
    // Replacing the source by itself would delete what it copies.
    if (old == source) refuse<request_invalid>("A movie can't replace itself");
    // The copy's owner would have what the source's owner keeps private.
    if (!source->may_read(c.user_id))
      refuse<request_invalid>("You have no permission to copy this movie");
    if (old) {
      std::unique_ptr<movie> taken;
      const int rc = at.dir->remove_movie(at.name, c.user_id, taken);
      if (rc == 13) refuse<request_invalid>("You have no permission to remove old movie");
      if (rc != 0) refuse<request_invalid>("Internal error");
      release_movie(st_, std::move(taken));
    }
    auto copy = copy_of(*source);
    copy->set_movie_name(at.name);
    copy->set_owner_id(c.user_id, 0);
    const int rc = at.dir->insert_movie(copy, c.user_id);
    // A copy that stays out of the tree lets go of the stored copies it shared.
    if (rc == 13) {
      release_movie(st_, std::move(copy));
      refuse<request_invalid>("You have no permission to insert new movie");
    }
    if (rc != 0) {
      release_movie(st_, std::move(copy));
      refuse<request_invalid>("Internal error");
    }
    save();
    return 0;
  });
}

CORBA::Short movie_manager_i::transfer_movie(const session_context& ctx, const char*,
                                             const char*, CORBA::Boolean) {
  return changed<request_invalid>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    // Only a session may make the server write its state.
    session_or_refuse<request_invalid>(st_, ctx);
    save();
    return 0;
  });
}

CORBA::Short movie_manager_i::change_movie_owner(const session_context& ctx, const char* path,
                                                 const char* owner) {
  trace(std::string("<<change_movie_owner>>: movie ") + path + " ,owner " + owner + " called");
  return changed<request_invalid>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    context& c = session_or_refuse<request_invalid>(st_, ctx);
    movie* m = get_movie_from_path(c.current_dir, path, c.user_id);
    if (!m) refuse<request_invalid>("No such movie or you have no permission to get it!");
    const auto users = read_user_file(st_);
    if (!users) refuse<request_invalid>(kNoUserFile);
    const auto user = find_user_by_name(*users, owner);
    if (!user) refuse<request_invalid>("Sorry, can't find this user in database");
    if (m->set_owner_id(user->uid, c.user_id) == 13)
      refuse<request_invalid>("Only root can change the ownership of movies");
    save();
    return 0;
  });
}

CORBA::Short movie_manager_i::change_movie_mode(const session_context& ctx, const char* path,
                                                CORBA::Long mode) {
  trace(std::string("<<change_movie_mode>>: movie ") + path + " called");
  return changed<request_invalid>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    context& c = session_or_refuse<request_invalid>(st_, ctx);
    movie* m = get_movie_from_path(c.current_dir, path, c.user_id);
    if (!m) refuse<request_invalid>("No such movie!");
    if (m->set_access_rights(mode, c.user_id) == 13)
      refuse<request_invalid>("You have no right to change this movie permissions");
    save();
    return 0;
  });
}

CORBA::Short movie_manager_i::change_admin_weight(const session_context& ctx, const char* path,
                                                  CORBA::Float weight) {
  trace(std::string("<<change_admin_weight>>: movie ") + path + " to " + float_text(weight) +
        " called");
  return changed<request_invalid>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    context& c = session_or_refuse<request_invalid>(st_, ctx);
    movie* m = get_movie_from_path(c.current_dir, path, c.user_id);
    if (!m) refuse<request_invalid>("No such movie!");
    if (c.user_id != 0) refuse<request_invalid>("Only root can change admin weight");
    if (!sched::valid_weight(weight)) refuse<request_invalid>("Admin weight must be between 0 and 0.5");
    m->set_admin_weight(weight);
    save();
    return 0;
  });
}

int movie_manager_i::calculate_status(movie& m) {
  return m.calculate_movie_status();
}

namespace {
// A locked copy reports its lock alone, with its lock time; any other one
// its bits and an all-zero time.
void describe(const std::vector<StoredFile*>& list, ::movie_data::_present_VFS_seq& out) {
  out.length(static_cast<CORBA::ULong>(list.size()));
  CORBA::ULong k = 0;
  for (const StoredFile* f : list) {
    filedata& d = out[k++];
    d.server_name = f->server ? f->server->name.c_str() : "";
    d.file_name = f->name.c_str();
    d.length = 0;
    d.lock_time = req_time{};
    if (f->is_locked()) {
      d.file_stat = copy_status::locked;
      if (f->lock_time) d.lock_time = req_time_from(*f->lock_time);
    } else {
      d.file_stat = static_cast<CORBA::Short>(f->status_bits());
    }
  }
}
}  // namespace

void movie_manager_i::describe_copies(const movie& m, ::movie_data::_present_VFS_seq& video,
                                      ::movie_data::_present_AS_seq& archive) {
  describe(m.get_file_list(), video);
  describe(m.get_archive_list(), archive);
}

std::unique_ptr<movie> movie_manager_i::copy_of(movie& source) { return source.copy_entry(); }

const StorageServer* movie_manager_i::find_less_loaded_video() const {
  const auto& videos = st_.catalogue.servers.videos;
  std::vector<std::int64_t> free_space;
  for (const auto& v : videos) free_space.push_back(v->current_capacity);
  const int k = sched::less_loaded_server(free_space);
  return k < 0 ? nullptr : videos[static_cast<std::size_t>(k)].get();
}

// The archive copy that follows an insert, with what it needs to find the
// movie and its new copy again once the upload has ended: by what they
// are, since the movie's path may change meanwhile (a directory above it
// renamed). It is the insert's work: it runs with the inserting user's
// rights, taken when the insert was made, since the session may have ended
// by then.
struct ArchiveJob {
  ServerState* st;
  movie_manager_i* servant;
  int user_id;                 // the inserting user
  std::string path;            // the movie's absolute path at the insert, for the lines
  std::string video, archive;  // server names
  std::uint64_t uploaded;      // the serial of the uploaded record
  std::uint64_t inserted;      // the serial of the inserted movie
  std::shared_ptr<CopyHandle> upload;
};

namespace {

// The movie of that serial among those that list f, or null.
movie* listing_movie(const StoredFile& f, std::uint64_t serial) {
  for (movie* m : f.movies)
    if (m->serial == serial) return m;
  return nullptr;
}

// The movie of that serial anywhere below d, or null.
movie* movie_below(const directory& d, std::uint64_t serial) {
  for (const auto& m : d.movies())
    if (m->serial == serial) return m.get();
  for (const auto& sub : d.subdirs())
    if (movie* m = movie_below(*sub, serial)) return m;
  return nullptr;
}

}  // namespace

void movie_manager_i::archive_after_upload(std::unique_ptr<ArchiveJob> j) {
  const std::string what = j->path + " from VFS " + j->video + " to AS " + j->archive;
  j->upload->wait();  // no lock: the upload's own thread needs it
  trace("thread copying file: " + what);
  // The servant's copy_file, called in the insert's name.
  trace(copy_file_line(j->path, j->video, j->archive));
  std::string failure;
  {
    LockHold hold(j->st->lock);
    try {
      context as_inserted;
      as_inserted.current_dir = j->st->catalogue.root.get();
      as_inserted.user_id = j->user_id;
      refuse_unless_root(as_inserted);
      // The copy to archive is the one this insert made, of the movie it
      // made: that movie is among those its record lists, or, when the
      // upload is gone, maybe still in the tree.
      const StorageServer* v = j->st->catalogue.servers.find(ServerKind::video, j->video);
      StoredFile* f = v ? v->find_serial(j->uploaded) : nullptr;
      movie* m = f ? listing_movie(*f, j->inserted) : nullptr;
      const bool listed = m != nullptr;
      if (!m) m = movie_below(*j->st->catalogue.root, j->inserted);
      if (!m) refuse_movie_not_found(as_inserted, j->path);
      if (!listed) refuse<file_operation_failed>("Movie not present on source");
      j->servant->copy_from_held(*m, *f, m->get_movie_name(), j->video, j->archive);
    } catch (const file_operation_failed& e) {
      failure = e.reason.in();
    }
  }
  if (failure.empty())
    trace("succesful end of thread copying file: " + what);
  else
    trace("failure end of thread copying file: " + what + " Reason: " + failure);
}

CORBA::Short movie_manager_i::insert_movie_in(const session_context& ctx,
                                              const MovieAttributes& attributes,
                                              const char* VFS_name) {
  return changed<request_invalid>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    context& c = session_or_refuse<request_invalid>(st_, ctx);
    trace(std::string("<<insert_movie_in>> - ") + attributes.name.in() + " in " + VFS_name +
          " called");
    StorageServer* v = st_.catalogue.servers.find(ServerKind::video, VFS_name);
    if (!v) refuse<request_invalid>("Can't find so named Virtual File System");
    MovieDescription description = description_from(attributes);
    MoviePlace at;
    if (!split_movie_path(c, description.name, at))
      refuse<request_invalid>("Can't insert movie with empty name!!!");
    if (!at.dir) refuse<request_invalid>("Can't change path as requested by user...");
    if (at.dir->get_movie(at.name)) refuse<request_invalid>("Movie already exists");
    if (!at.dir->may_write(c.user_id))
      refuse<request_invalid>("Can't insert movie - insufficient permissions");
    if (auto problem = name_problem(at.name, NameKind::catalogue))
      refuse<request_invalid>(bad_name_reason("movie", *problem));
    if (auto problem = description_problem(description))
      refuse<request_invalid>("Invalid movie description: " + *problem);
    // The upload's sender is named by the first stream.
    if (description.streams.empty()) refuse<request_invalid>("The movie has no bitstream to upload");

    auto m = std::make_unique<movie>(at.name);
    m->set_owner_id(c.user_id, 0);
    m->set_description(description);
    const auto stored_name = unique_name(*v, st_.catalogue.remote_work, at.name);
    if (!stored_name) refuse<request_invalid>("Can't create unique file name");
    auto record = std::make_unique<StoredFile>(*stored_name);
    record->set_associated_movie(m.get(), m->get_admin_weight(), first_stream_megabytes(description));
    CopyOrder order;
    order.target = v;
    order.record = std::move(record);
    order.description = description;
    CopyStart started = start_copy(st_, std::move(order), at.name);
    if (started.code == -2) refuse<request_invalid>("File too long");
    if (started.code != 0) refuse<request_invalid>("Storing file on VFS failed");
    m->add_to_file_list(started.record);
    const std::string path = absolute_path(at.dir) == "/" ? "/" + at.name
                                                          : absolute_path(at.dir) + "/" + at.name;
    if (!st_.catalogue.servers.archives.empty()) {
      auto job = std::make_unique<ArchiveJob>(ArchiveJob{
          &st_, this, c.user_id, path, v->name, st_.catalogue.servers.archives.front()->name,
          started.record->serial, m->serial, started.handle});
      if (!sys::start_detached<ArchiveJob>(&movie_manager_i::archive_after_upload, job))
        trace("failure end of thread copying file: " + path + " from VFS " + v->name + " to AS " +
              st_.catalogue.servers.archives.front()->name + " Reason: no thread to run it");
    }
    at.dir->insert_movie(m, c.user_id);
    save();
    return 0;
  });
}
