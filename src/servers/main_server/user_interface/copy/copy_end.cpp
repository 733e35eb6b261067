// copy_end.cpp -- the end of a copy: a failed copy's target dropped, its
// journal line ended, the save that records it and the wait until that save
// is on disk, and what it owes on its target; the remote work's calls.
#include "copy_job.h"

#include "lock_manager_i.h"
#include "owed_clients.h"
#include "record_ends.h"
#include "remote_deletion.h"
#include "save_retries.h"
#include "state_files.h"

#include <chrono>

using namespace copy_steps;

namespace copy_life {

namespace {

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

}  // namespace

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
    if (ok && !f) {
      ok = false;  // removed while the copy ran
      failed_because(j, "its record was removed while it ran");
    }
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
  // The failure's line, once its clean-up has run (the removal it queued
  // runs at the end of the hold above, in this thread).
  if (!ok) trace(failure_line(j));
  {
    // The save in a hold of its own: its fsync can wait for the new title's
    // data to reach the disk. The hold's end has written it.
    LockHold hold(j.st->lock);
    save_vfs_conf(*j.st);
  }
  // That save, or a newer one (which has the copy complete as well), on
  // disk: then the copy is complete to everyone.
  if (ok && !complete_once_saved(j, my_last_save())) {
    ok = false;
    failed_because(j, "its record was removed before the save that records it landed");
    trace(failure_line(j));
  }
  j.handle->finish(ok);
}

std::string failure_line(const Job& j) {
  std::string from = "its sender";
  if (j.has_source)
    from = j.source;
  else if (!j.description.streams.empty() && !j.description.streams.front().source_ip.empty())
    from += " at " + j.description.streams.front().source_ip;
  return "The copy of movie " + j.movie + " from " + from + " to " + j.target + " failed: " +
         (j.cause.empty() ? "it ended without a report of success" : j.cause);
}

}  // namespace copy_life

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
  st.catalogue.remote_work.start_retries(st.lock, retry_limits_from_settings());
}
