// remote_work.cpp -- the deferred remote deletions, their retries, and the
// rest of the remote work a server owes.
#include "remote_work.h"

#include "server_lock.h"
#include "trace.h"

#include <algorithm>

namespace {

// A pause as the retry lines say it.
std::string pause_text(std::chrono::milliseconds pause) {
  const auto ms = pause.count();
  if (ms % 1000 != 0) return std::to_string(ms) + " ms";
  return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

// What a deletion owes, as its lines name it.
std::string owed_text(const Deletion& d) {
  if (!d.keeps_file) return "remove " + d.file + " from " + d.server;
  return "close what a copy opened" + (d.file.empty() ? "" : " on " + d.file) + " on " + d.server;
}

}  // namespace

Deletion deletion_on(const StorageServer& s, const std::string& file) {
  Deletion d;
  d.kind = s.kind;
  d.server_id = s.serial;
  d.server = s.name;
  d.reference = s.reference;
  d.gateway = s.gateway;
  d.file = file;
  return d;
}

std::optional<std::chrono::milliseconds> RetryLimits::pause_before(int k) const {
  if (k < 1 || k > retries) return std::nullopt;
  constexpr std::chrono::milliseconds most = std::chrono::hours(1);
  std::chrono::milliseconds p = std::min(pause, most);
  for (int n = 1; n < k && p < most; ++n) p = std::min(p * 2, most);
  return p;
}

RemoteWork::~RemoteWork() { end_retries(); }

void RemoteWork::end_retries() {
  stop_retries();
  if (retrier_.joinable()) retrier_.join();
}

void RemoteWork::set_saver(std::function<void()> s) {
  saver_ = std::move(s);
  std::lock_guard<std::mutex> g(live_->m);
  live_->immediate = !saver_;
}

void RemoteWork::set_journal(Begun begun, Ended ended) {
  begun_ = std::move(begun);
  ended_ = std::move(ended);
}

void RemoteWork::start_retries(ServerLock& lock, RetryLimits limits) {
  if (retrier_.joinable()) return;
  retry_lock_ = &lock;
  {
    std::lock_guard<std::mutex> g(live_->m);
    limits_ = limits;  // read as each failure is noted, under this mutex
    live_->retrying = true;
  }
  retrier_ = std::thread([this] { retry_loop(); });
}

void RemoteWork::stop_retries() {
  {
    std::lock_guard<std::mutex> g(live_->m);
    live_->stopping = true;
  }
  live_->cv.notify_all();
}

void RemoteWork::retry_loop() {
  std::unique_lock<std::mutex> g(live_->m);
  while (!live_->stopping) {
    // The owed deletion whose retry is due first.
    std::uint64_t next = 0;
    std::chrono::steady_clock::time_point at{};
    for (const auto& [ticket, p] : live_->pending)
      if (p.owed && p.retry_at && (!next || *p.retry_at < at)) {
        next = ticket;
        at = *p.retry_at;
      }
    if (!next) {
      live_->cv.wait(g);
      continue;
    }
    if (std::chrono::steady_clock::now() < at) {
      live_->cv.wait_until(g, at);
      continue;
    }
    Live::Pending& p = live_->pending[next];
    p.owed = false;
    p.retry_at.reset();
    p.claimed = true;
    g.unlock();
    carry_out(*retry_lock_, next);
    g.lock();
  }
}

std::uint64_t RemoteWork::new_work(WorkKind what, ServerKind kind, const std::string& server,
                                      const std::string& reference, const std::string& file,
                                      const std::string& detail, std::uint32_t port) {
  const std::uint64_t id = next_work_++;
  if (begun_) begun_(Work{id, what, kind, server, file, reference, detail, port});
  return id;
}

std::uint64_t RemoteWork::enqueue(Deletion d, std::uint64_t work, bool owed) {
  const std::uint64_t ticket = next_ticket_++;
  note_closes(d);
  entries_.push_back({ticket, work, d});
  std::lock_guard<std::mutex> g(live_->m);
  Live::Pending& p = live_->pending[ticket];
  p.work = work;
  p.d = std::move(d);
  if (owed) {
    // Not under way: no edge, copy or stop waits for it.
    p.owed = true;
    if (live_->immediate)
      p.retry_at = std::chrono::steady_clock::now();
    else
      p.after_save = true;
  }
  return ticket;
}

void RemoteWork::push(ServerLock& lock, Deletion d, std::uint64_t work) {
  // Closes alone have no piece of their own: each close is one.
  if (!work && !d.keeps_file) work = new_work(WorkKind::deletion, d.kind, d.server, d.reference, d.file);
  const std::uint64_t ticket = enqueue(std::move(d), work, false);
  // The save first: the hold's save is written before its deletions run.
  if (saver_) saver_();
  lock.defer([this, &lock, ticket] {
    bool go = false;
    {
      std::lock_guard<std::mutex> g(live_->m);
      auto it = live_->pending.find(ticket);
      if (it == live_->pending.end()) return;  // its server left meanwhile
      Live::Pending& p = it->second;
      if (live_->immediate || ticket < live_->saved_through)
        go = p.claimed = true;
      else
        p.stranded = true;  // a later save that succeeds lets it through
    }
    if (go)
      carry_out(lock, ticket);
    else
      live_->cv.notify_all();
  });
}

void RemoteWork::push_owed(Deletion d, std::uint64_t work) {
  enqueue(std::move(d), work, true);
  live_->cv.notify_all();
  // The hold's save has the loaded catalogue: they are due once it landed.
  if (saver_) saver_();
}

void RemoteWork::carry_out(ServerLock& lock, std::uint64_t ticket) {
  Deletion d;
  std::uint64_t work = 0;
  {
    std::lock_guard<std::mutex> g(live_->m);
    const Live::Pending& p = live_->pending[ticket];
    d = p.d;
    work = p.work;
  }
  const DeletionOutcome outcome = remover_ ? remover_(d) : DeletionOutcome::done;
  // Done with, one way or another: done, or its server left while it ran
  // (ended here, so that its journal line ends once).
  bool finished = true;
  std::vector<std::uint64_t> closed;  // closes that end in the journal now
  {
    std::lock_guard<std::mutex> g(live_->m);
    Live::Pending& p = live_->pending[ticket];
    for (const Close& c : p.d.before.closes) {
      const bool left = std::any_of(d.before.closes.begin(), d.before.closes.end(),
                                    [&](const Close& o) { return o.work == c.work; });
      if (!left) closed.push_back(c.work);
    }
    p.d.before = d.before;
    if (!p.forgotten && outcome != DeletionOutcome::done) {
      // Its record is gone, its file is not: the name stays taken and the
      // journal keeps it open. One that was not started asked nothing of
      // its server: it keeps its retries.
      const bool unnoted = outcome == DeletionOutcome::not_started;
      finished = false;
      p.claimed = false;
      p.owed = true;
      const auto pause = live_->retrying && !live_->stopping
                             ? limits_.pause_before(unnoted ? 1 : ++p.failures)
                             : std::nullopt;
      std::string line = unnoted ? "Can't write the journal, so can't " + owed_text(d) +
                                       " yet: it stays owed"
                                 : "Can't " + owed_text(d) + ": it stays owed";
      if (pause) {
        p.retry_at = std::chrono::steady_clock::now() + *pause;
        line += ", and is tried again in " + pause_text(*pause);
      } else {
        p.retry_at.reset();
        line += " until the next start";
      }
      // Said before anyone can see it owed: a stop that finds nothing
      // under way may end the process at once.
      trace(line);
    } else {
      // What is left of its closes ends with it.
      for (const Close& c : p.d.before.closes) closed.push_back(c.work);
    }
  }
  if (ended_)
    for (std::uint64_t id : closed) ended_(id);
  if (finished) {
    // The journal hears of the end before anyone waiting sees it gone.
    if (ended_ && work) ended_(work);
    std::lock_guard<std::mutex> g(live_->m);
    live_->pending.erase(ticket);
  }
  live_->cv.notify_all();
  if (!finished) return;
  // At a stop the stopping thread keeps the lock for good: the name stays
  // taken, and nothing runs under the lock any more.
  if (lock.held_by_me()) return;
  LockHold hold(lock);
  drop(ticket);
}

void RemoteWork::save_ended(ServerLock& lock, std::uint64_t mark, bool ok) {
  std::vector<std::uint64_t> through, ends;
  std::size_t waiting = 0;
  bool due = false;
  {
    std::lock_guard<std::mutex> g(live_->m);
    if (ok) {
      live_->saved_through = std::max(live_->saved_through, mark);
      for (auto& [ticket, p] : live_->pending) {
        if (ticket >= mark) continue;
        if (p.stranded) {
          p.stranded = false;
          p.claimed = true;
          through.push_back(ticket);
        } else if (p.after_save) {
          // The queue's own thread carries it out from now on.
          p.after_save = false;
          p.retry_at = std::chrono::steady_clock::now();
          due = true;
        }
      }
      auto& w = live_->write_ends;
      for (auto it = w.begin(); it != w.end();) {
        if (it->first < mark) {
          ends.push_back(it->second);
          it = w.erase(it);
        } else {
          ++it;
        }
      }
    } else {
      for (const auto& [ticket, p] : live_->pending)
        if (ticket < mark && ((!p.claimed && !p.owed) || p.after_save)) ++waiting;
    }
  }
  if (due) live_->cv.notify_all();
  if (waiting)
    trace("The save failed: " + std::to_string(waiting) + " remote deletion" +
          (waiting == 1 ? "" : "s") + " wait" + (waiting == 1 ? "s" : "") +
          " for a save that succeeds");
  if (ended_)
    for (std::uint64_t w : ends) ended_(w);
  for (std::uint64_t t : through) carry_out(lock, t);
}

bool RemoteWork::waiting_for_a_save() const {
  std::lock_guard<std::mutex> g(live_->m);
  for (const auto& [ticket, p] : live_->pending)
    if (p.stranded) return true;
  return false;
}

bool RemoteWork::settle(std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> g(live_->m);
  return live_->cv.wait_for(g, limit, [this] {
    for (const auto& [ticket, p] : live_->pending)
      if (!p.stranded && !p.owed) return false;
    return true;
  });
}

void RemoteWork::note_closes(Deletion& d) {
  // Each close is a piece of its own, so that one carried out ends alone.
  for (Close& c : d.before.closes) {
    if (c.work) continue;
    const WorkKind what =
        d.keeps_file ? (c.what == Close::session ? WorkKind::close_session : WorkKind::close_client)
                     : (c.what == Close::session ? WorkKind::end_session : WorkKind::give_back);
    c.work = new_work(what, d.kind, d.server, d.reference, d.file, c.token, c.port);
  }
}

void RemoteWork::begin_close(const StorageServer& s, const std::string& file, Close& c) {
  c.work = new_work(c.what == Close::session ? WorkKind::close_session : WorkKind::close_client,
                    s.kind, s.name, s.reference, file, c.token, c.port);
}

void RemoteWork::end_close(std::uint64_t work) {
  if (ended_ && work) ended_(work);
}

void RemoteWork::park(std::uint64_t serial, int readers, Deletion d) {
  const std::uint64_t work = new_work(WorkKind::deletion, d.kind, d.server, d.reference, d.file);
  note_closes(d);
  parked_.push_back({serial, readers, work, std::move(d)});
}

void RemoteWork::reader_ended(ServerLock& lock, std::uint64_t serial) {
  for (auto it = parked_.begin(); it != parked_.end(); ++it) {
    if (it->serial != serial) continue;
    if (--it->readers > 0) return;
    Deletion d = std::move(it->d);
    const std::uint64_t work = it->work;
    parked_.erase(it);
    push(lock, std::move(d), work);
    return;
  }
}

std::uint64_t RemoteWork::begin_write(const StorageServer& s, const std::string& file) {
  const std::uint64_t work = new_work(WorkKind::write, s.kind, s.name, s.reference, file);
  writes_.push_back({work, s.kind, s.serial, s.name, file});
  return work;
}

void RemoteWork::keep(const Work& w) { kept_.push_back(w); }

void RemoteWork::forget_server(const StorageServer& s) {
  const ServerKind kind = s.kind;
  const std::string& server = s.name;
  std::vector<std::string> lines;
  std::vector<std::uint64_t> ended, dropped;
  // This registration's own work; what an earlier run left names the
  // server by name, and at most one server of a name is registered.
  auto on = [&](const Deletion& d) { return d.server_id == s.serial; };
  auto forgetting = [&](const std::string& file, bool earlier_run, bool keeps = false) {
    lines.push_back("Forgetting " + (keeps ? "what a copy opened on " : std::string()) + file +
                    " on " + server +
                    (earlier_run ? ", left unfinished by an earlier run" : ", owed by this run") +
                    ": the server is unregistered");
  };
  {
    std::lock_guard<std::mutex> g(live_->m);
    for (auto it = live_->pending.begin(); it != live_->pending.end();) {
      Live::Pending& p = it->second;
      if (!on(p.d)) {
        ++it;
        continue;
      }
      forgetting(p.d.file, p.d.earlier_run, p.d.keeps_file);
      if (p.claimed) {
        // Its call is under way: its end ends its journal lines, and the
        // name stays taken until then.
        p.forgotten = true;
        ++it;
      } else {
        for (const Close& c : p.d.before.closes) ended.push_back(c.work);
        if (p.work) ended.push_back(p.work);
        dropped.push_back(it->first);
        it = live_->pending.erase(it);
      }
    }
  }
  live_->cv.notify_all();
  for (std::uint64_t ticket : dropped) drop(ticket);
  for (auto it = parked_.begin(); it != parked_.end();) {
    if (!on(it->d)) {
      ++it;
      continue;
    }
    forgetting(it->d.file, it->d.earlier_run);
    for (const Close& c : it->d.before.closes) ended.push_back(c.work);
    ended.push_back(it->work);
    it = parked_.erase(it);
  }
  for (Write& w : writes_) {
    if (w.server_id != s.serial || w.forgotten) continue;
    // A transfer still under way is no removal owed yet; its name stays
    // taken all the same.
    if (w.unreported) forgetting(w.file, false);
    if (!w.journal_ended) ended.push_back(w.work);
    w.forgotten = true;
  }
  for (auto it = kept_.begin(); it != kept_.end();) {
    if (it->kind != kind || it->server != server) {
      ++it;
      continue;
    }
    if (removes_file(it->what)) forgetting(it->file, true);  // its closes go with it
    if (keeps_file(it->what)) forgetting(it->file, true, true);
    ended.push_back(it->id);
    it = kept_.erase(it);
  }
  for (const auto& line : lines) trace(line);
  if (ended_)
    for (std::uint64_t id : ended) ended_(id);
}

void RemoteWork::end_write(std::uint64_t write, bool reported) {
  for (auto it = writes_.begin(); it != writes_.end(); ++it) {
    if (it->work != write) continue;
    if (!reported) {
      it->unreported = true;
      return;
    }
    const bool forgotten = it->forgotten;
    writes_.erase(it);
    if (forgotten) return;  // ended in the journal as its server left
    // The journal hears of it once a save that has the copy's end is on
    // disk: until then the save may still list the target as written to.
    const std::uint64_t mark = next_ticket_++;
    bool now;
    {
      std::lock_guard<std::mutex> g(live_->m);
      now = live_->immediate;
      if (!now) live_->write_ends.emplace_back(mark, write);
    }
    if (now && ended_) ended_(write);
    return;
  }
}

void RemoteWork::end_unwritten(std::uint64_t write, bool on_disk) {
  for (auto it = writes_.begin(); it != writes_.end(); ++it) {
    if (it->work != write) continue;
    if (on_disk)
      writes_.erase(it);
    else
      it->journal_ended = true;
    return;
  }
}

bool RemoteWork::holds(ServerKind kind, const std::string& server,
                          const std::string& file) const {
  for (const auto& w : writes_)
    if (w.kind == kind && w.file == file && w.server == server) return true;
  for (const auto& e : entries_)
    if (!e.d.keeps_file && e.d.kind == kind && e.d.file == file && e.d.server == server)
      return true;
  for (const auto& p : parked_)
    if (p.d.kind == kind && p.d.file == file && p.d.server == server) return true;
  return false;
}

bool held_by_other_work(const RemoteWork& q, const StorageServer& s, const std::string& file) {
  for (const auto& e : q.entries_)
    if (!e.d.keeps_file && e.d.server_id == s.serial && e.d.file == file) return true;
  for (const auto& p : q.parked_)
    if (p.d.server_id == s.serial && p.d.file == file) return true;
  for (const auto& w : q.writes_)
    if (!w.unreported && w.server_id == s.serial && w.file == file) return true;
  return false;
}

std::vector<std::uint64_t> RemoteWork::pending(const StorageServer& s) const {
  std::vector<std::uint64_t> out;
  for (const auto& e : entries_)
    if (!e.d.keeps_file && e.d.server_id == s.serial) out.push_back(e.ticket);
  return out;
}

void RemoteWork::due_now(std::uint64_t server_id) {
  bool any = false;
  {
    std::lock_guard<std::mutex> g(live_->m);
    const auto now = std::chrono::steady_clock::now();
    for (auto& [ticket, p] : live_->pending)
      if (p.d.server_id == server_id && p.owed && !p.after_save && live_->retrying) {
        p.failures = 0;
        p.retry_at = now;
        any = true;
      }
  }
  if (any) live_->cv.notify_all();
}

void RemoteWork::wait_done(const std::vector<std::uint64_t>& tickets) const {
  std::unique_lock<std::mutex> g(live_->m);
  live_->cv.wait(g, [&] {
    for (std::uint64_t t : tickets) {
      auto it = live_->pending.find(t);
      if (it != live_->pending.end() && !it->second.stranded && !it->second.owed) return false;
    }
    return true;
  });
}

void RemoteWork::drop(std::uint64_t ticket) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [ticket](const Entry& e) { return e.ticket == ticket; }),
                 entries_.end());
}
