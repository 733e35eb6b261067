// unfinished_work.cpp -- the journal's open work at start and at stop.
#include "unfinished_work.h"

#include "state_files.h"
#include "trace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
  for (const Work& w : sorted.kept)
    trace("Keeping " + w.file + " on " + w.server +
          ", left unfinished by an earlier run, for a later start: the server can't be asked now");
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
    st.catalogue.remote_work.push_owed(std::move(d), w.id);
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
