// movie_locks_i.cpp -- locking and unlocking a movie's copies on video
// servers for play, and the two play operations, which only trace.
#include "movie_manager_i.h"

#include "calendar.h"
#include "clock.h"
#include "movie.h"
#include "movie_convert.h"
#include "trace.h"

namespace {

std::vector<CopyId> copies_of(const ServerState& st, const movie& m) {
  return st.store ? st.store->video_copies(m) : std::vector<CopyId>{};
}

bool locked(const SchedulerStore& store, CopyId id) {
  CopyInfo info;
  return store.info(id, info) && (info.status & copy_bits::locked);
}

bool any_locked(const ServerState& st, const movie& m) {
  for (CopyId id : copies_of(st, m))
    if (locked(*st.store, id)) return true;
  return false;
}

// The movie at path in the session's directory, or E with the reason; uid
// gets the session's user. The lock must be held.
template <typename E>
movie* movie_or_refuse(ServerState& st, const session_context& ctx, const std::string& path,
                       int& uid) {
  context& c = session_or_refuse<E>(st, ctx);
  uid = c.user_id;
  movie* m = movie_manager_i::get_movie_from_path(c.current_dir, path, c.user_id);
  if (!m) refuse<E>("Movie not found (invalid path?)");
  return m;
}

// Pinning another user's movie needs the right to read it, as requesting it
// does: asked once every other check has passed, so that those refuse with
// their own texts.
template <typename E>
void read_right_or_refuse(const movie& m, int uid, const char* no_right) {
  if (!m.may_read(uid)) refuse<E>(no_right);
}

constexpr const char* kNoLockRight = "You have no permission to lock this movie";
constexpr const char* kNoUnlockRight = "You have no permission to unlock this movie";

// The movie's copy on the video server of that name, or E with the reason.
template <typename E>
CopyId copy_or_refuse(ServerState& st, const movie& m, const std::string& server) {
  StorageServer* v = st.catalogue.servers.find(ServerKind::video, server);
  if (!v) refuse<E>("Can't find proper Virtual File System");
  const CopyId copy = st.store ? copy_on(*st.store, m, *v) : 0;
  if (!copy) refuse<E>("Can't find the movie instance on this VFS");
  return copy;
}

// lock_movie_on with the lock held; now was read before anything else.
void lock_on_held(ServerState& st, const session_context& ctx, const std::string& path,
                  const req_time& lock_time, const std::string& server, std::int64_t now) {
  trace("<<lock_movie_on>> - " + path + " on " + server + " called");
  trace_time(lock_time);
  int uid = 0;
  movie* m = movie_or_refuse<cant_lock>(st, ctx, path, uid);
  const CopyId copy = copy_or_refuse<cant_lock>(st, *m, server);
  if (locked(*st.store, copy)) refuse<cant_lock>("This movie instance is already locked");
  const int sum = lock_time.day + lock_time.month + lock_time.year + lock_time.hour +
                  lock_time.minute + lock_time.second;
  const std::int64_t from =
      sum == 0 ? now
               : sched::local_seconds({lock_time.year, lock_time.month, lock_time.day,
                                       lock_time.hour, lock_time.minute, lock_time.second});
  if (from < now) refuse<cant_lock>("Can't lock file for movies in the past");
  read_right_or_refuse<cant_lock>(*m, uid, kNoLockRight);
  st.store->lock(copy, from);
  m->calculate_movie_status();
  st.catalogue.locked_movies.move_to_end(m);
  st.notifier.locked(m->get_movie_name(), 1);
}

}  // namespace

CORBA::Short movie_manager_i::lock_movie(const session_context& ctx, const char* path,
                                         const req_time& lock_time) {
  trace(std::string("<<lock_movie>> - ") + path + " called");
  trace_time(lock_time);
  return changed<cant_lock>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    int uid = 0;
    movie* m = movie_or_refuse<cant_lock>(st_, ctx, path, uid);
    // The copy of highest priority; among equals the last in list order.
    float best = 0.0f;
    StorageServer* server = nullptr;
    for (CopyId id : copies_of(st_, *m)) {
      CopyInfo info;
      if (!st_.store->info(id, info) ||
          (info.status & (copy_bits::locked | copy_bits::uploading)) || !info.server)
        continue;
      if (info.priority >= best) {
        best = info.priority;
        server = info.server;
      }
    }
    if (!server) refuse<cant_lock>("Cannot find instance ready to lock");
    lock_on_held(st_, ctx, path, lock_time, server->name, server_clock::now());
    save();
    return 0;
  });
}

CORBA::Short movie_manager_i::lock_movie_on(const session_context& ctx, const char* path,
                                            const req_time& lock_time, const char* VFS_name) {
  const std::int64_t now = server_clock::now();
  return changed<cant_lock>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    lock_on_held(st_, ctx, path, lock_time, VFS_name, now);
    save();
    return 0;
  });
}

CORBA::Short movie_manager_i::unlock_movie(const session_context& ctx, const char* path) {
  trace(std::string("<<unlock_movie>> - ") + path + " called");
  return changed<cant_unlock>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    int uid = 0;
    movie* m = movie_or_refuse<cant_unlock>(st_, ctx, path, uid);
    if (!(m->calculate_movie_status() & movie_status::locked))
      refuse<cant_unlock>("This movie is not locked");
    read_right_or_refuse<cant_unlock>(*m, uid, kNoUnlockRight);
    for (CopyId id : copies_of(st_, *m))
      if (locked(*st_.store, id)) st_.store->unlock(id);
    m->calculate_movie_status();
    st_.catalogue.locked_movies.remove(m);
    st_.notifier.locked(m->get_movie_name(), 0);
    save();
    return 0;
  });
}

CORBA::Short movie_manager_i::unlock_movie_on(const session_context& ctx, const char* path,
                                              const char* VFS_name) {
  trace(std::string("<<unlock_movie_on>> - ") + path + " on " + VFS_name + " called");
  return changed<cant_unlock>(st_, [&]() -> CORBA::Short {
    LockHold hold(st_.lock);
    int uid = 0;
    movie* m = movie_or_refuse<cant_unlock>(st_, ctx, path, uid);
    const CopyId copy = copy_or_refuse<cant_unlock>(st_, *m, VFS_name);
    if (!locked(*st_.store, copy)) refuse<cant_unlock>("This movie instance isn't locked");
    read_right_or_refuse<cant_unlock>(*m, uid, kNoUnlockRight);
    if (!st_.store->unlock(copy)) refuse<cant_unlock>("Can't unlock this file");
    m->calculate_movie_status();
    // Kept in the list while another copy stays locked, so that expiry
    // still ends that lock.
    if (!any_locked(st_, *m)) st_.catalogue.locked_movies.remove(m);
    save();
    return 0;
  });
}

CORBA::Short movie_manager_i::play_movie(const session_context&, const char* path) {
  trace(std::string("<<play_movie>> - ") + path + " called");
  return 0;
}

CORBA::Short movie_manager_i::play_movie_from(const session_context&, const char* path,
                                              const char* server_name) {
  trace(std::string("<<play_movie_from>> - movie ") + path + " from " + server_name + " called");
  return 0;
}
