// unfinished_work.cpp -- the journal's open work at start and at stop.
#include "unfinished_work.h"

#include "state_files.h"
#include "trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The closes an earlier run noted on w's file: before its removal, or (for
// a close on a file that stays) of the same kind.
std::vector<Close> closes_owed_on(const Work& w, const std::vector<Work>& closes) {
  std::vector<Close> out;
  for (const Work& c : closes)
    if (c.kind == w.kind && c.server == w.server && c.reference == w.reference && c.file == w.file)
      out.push_back(Close{c.what == WorkKind::end_session || c.what == WorkKind::close_session
                              ? Close::session
                              : Close::client,
                          c.detail, c.id, c.port});
  return out;
}

}  // namespace

bool finish_earlier_work(ServerState& st) {
  JournalRead read;
  if (!st.journal.read_open(read)) {
    trace("Can't read " + st.journal.path() + ": " + std::strerror(errno));
    return false;
  }
  for (const auto& note : read.notes) trace(base_name(st.journal.path()) + ":" + note);
  st.catalogue.remote_work.continue_ids_after(read.last_id);
  const EarlierWork sorted = sort_earlier_work(read.open, st.catalogue.servers);
  for (const auto& note : sorted.notes) trace(note);
  std::vector<Work> open = sorted.kept;
  open.insert(open.end(), sorted.owed.begin(), sorted.owed.end());
  open.insert(open.end(), sorted.closes.begin(), sorted.closes.end());
  open.insert(open.end(), sorted.alone.begin(), sorted.alone.end());
  for (const Work& w : sorted.kept)
    if (removes_file(w.what))
      trace("Keeping " + w.file + " on " + w.server +
            ", left unfinished by an earlier run, for a later start: the server can't be asked "
            "now");
  st.journal.start_with(open);
  if (open.empty()) return true;
  LockHold hold(st.lock);
  // Kept until its server can be asked at a later start, or forgotten when
  // it is unregistered first.
  for (const Work& w : sorted.kept) st.catalogue.remote_work.keep(w);
  for (const Work& w : sorted.owed) {
    const StorageServer* s = st.catalogue.servers.find(w.kind, w.server);
    trace("Removing " + w.file + " from " + w.server +
          (w.what == WorkKind::write ? ": a copy was writing it when the server stopped"
                                     : ": its deletion was owed when the server stopped"));
    Deletion d = deletion_on(*s, w.file);
    d.earlier_run = true;
    // A session the stopped run's copy left writing it would keep it busy;
    // what its failed copy noted it had opened there is closed first, where
    // the content manager's status still shows it the copy's. Sessions that
    // read it (a player's) are left: the title then stays owed until
    // they are done.
    d.before.open_sessions = w.kind == ServerKind::video;
    d.before.closes = closes_owed_on(w, sorted.closes);
    st.catalogue.remote_work.push_owed(std::move(d), w.id);
  }
  // What a copy opened on a file that stays, one deletion a file that
  // closes and never removes.
  std::vector<const Work*> files;
  for (const Work& w : sorted.alone) {
    const bool seen = std::any_of(files.begin(), files.end(), [&](const Work* f) {
      return f->kind == w.kind && f->server == w.server && f->reference == w.reference &&
             f->file == w.file;
    });
    if (seen) continue;
    files.push_back(&w);
    const StorageServer* s = st.catalogue.servers.find(w.kind, w.server);
    trace("Closing what a copy opened" + (w.file.empty() ? "" : " on " + w.file) + " on " +
          w.server + " when the server stopped");
    Deletion d = deletion_on(*s, w.file);
    d.earlier_run = true;
    d.keeps_file = true;
    d.before.closes = closes_owed_on(w, sorted.alone);
    st.catalogue.remote_work.push_owed(std::move(d), 0);
  }
  // The hold's end saves the loaded catalogue; they are carried out once the
  // name is bound.
  return true;
}

void finish_at_stop(ServerState& st, std::chrono::seconds limit) {
  // What failed stays owed for the next start; no retry begins now.
  st.catalogue.remote_work.stop_retries();
  if (st.catalogue.remote_work.waiting_for_a_save()) save_at_stop(st);
  if (!st.catalogue.remote_work.settle(limit))
    trace("The remote deletions under way did not end within " +
          std::to_string(limit.count()) + " seconds: the next start finishes them");
  st.journal.sync();
}
