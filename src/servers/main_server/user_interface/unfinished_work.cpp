// unfinished_work.cpp -- the journal's open work at start and at stop.
#include "unfinished_work.h"

#include "state_files.h"
#include "trace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The closes an earlier run noted before the removal of w's file.
std::vector<Close> closes_owed_before(const Work& w, const std::vector<Work>& closes) {
  std::vector<Close> out;
  for (const Work& c : closes)
    if (c.kind == w.kind && c.server == w.server && c.reference == w.reference && c.file == w.file)
      out.push_back(Close{c.what == WorkKind::end_session ? Close::session : Close::client,
                          c.detail, c.id});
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
    // The sessions the stopped run left open on it would keep it busy; what
    // its failed copy noted it had opened there is closed first.
    d.before.open_sessions = w.kind == ServerKind::video;
    d.before.closes = closes_owed_before(w, sorted.closes);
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
