// scheduler.cpp -- the four passes of a scheduler cycle and the lock-expiry
// pass. Trace lines on standard output are their record of what they did.
#include "scheduler.h"

#include "clock.h"
#include "movie.h"
#include "priority.h"
#include "save_format.h"
#include "trace.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace {

// No configuration key sets it: base and time weight compete, the larger wins.
constexpr int kOverlap = 0;

// Rounds of questions in one placement pass at most: each asks, for every
// movie whose copy would go, its next other copy, after the one refused (an
// archive's refusals from its listing cost no session).
constexpr int kQuestionRounds = 16;

// The configuration's integers are cast straight to the enum; a number outside it makes
// before_play or after_play fall through to a weight of 0.
sched::WeightParams weight_params(const Config& c) {
  sched::WeightParams p;
  p.before = static_cast<sched::WeightFunction>(c.tw_function);
  p.after = static_cast<sched::WeightFunction>(c.pr_function);
  p.gap_height = c.gap_height;
  p.gap_position = c.gap_position;
  p.request_timeout = c.request_timeout;
  return p;
}

}  // namespace

CopyId copy_on(const SchedulerStore& store, const movie& m, const StorageServer& v) {
  CopyInfo info;
  // Only the first copy in the movie's list order whose record names v is returned; a copy whose
  // info cannot be read is passed over.
  for (CopyId id : store.video_copies(m))
    if (store.info(id, info) && info.server == &v) return id;
  return 0;
}

Scheduler::Scheduler(ServerLock& lock, Catalogue& cat, const Config& config,
                     SchedulerStore& store, SchedulerEvents& events)
    : lock_(lock), cat_(cat), config_(config), store_(store), events_(events) {}

// Each pass takes and lets go of the lock on its own, so the queue may change between passes; this
// is why each pass looks its requests up again by ticket.
void Scheduler::cycle() {
  {
    LockHold hold(lock_);
    // An empty queue returns here, and the hold's release ends the cycle with no pass made.
    if (cat_.requests.empty()) return;
    expire_requests();
  }
  {
    LockHold hold(lock_);
    update_priorities();
  }
  {
    LockHold hold(lock_);
    report_priorities();
  }
  LockHold hold(lock_);
  // The placement pass holds the lock throughout, except where it lets go for remote questions.
  place_requests();
}

void Scheduler::drop(Request& r, const std::string& comment) {
  // The name is read first because removing the request destroys it, and the monitor still needs
  // that name.
  const std::string name = request_movie_name(r);
  std::unique_ptr<Request> gone = cat_.requests.remove(&r);
  events_.end(name);
  events_.comment(name, comment);
  gone.reset();
  // The save comes last, once the request is destroyed.
  events_.save();
}

void Scheduler::expire_requests() {
  const std::int64_t now = server_clock::now();
  for (const auto& t : cat_.requests.tickets()) {
    // A ticket whose request was removed since the snapshot finds nothing and is skipped.
    Request* r = cat_.requests.find(t.id, t.serial);
    if (!r || !r->associated_movie) continue;
    const CopyId copy =
        r->system_chosen ? copy_on(store_, *r->associated_movie, *r->system_chosen) : 0;
    CopyInfo info;
    // This clears the copy's mark and keeps its priority, so the update pass resets the copy to
    // the base of the first request that meets it, and later requests can only raise it.
    if (copy && store_.info(copy, info)) store_.set_priority(copy, info.priority, false);
    // Play time plus the time-out, in 64 bits: no overflow for any real time.
    if (r->play_time + config_.request_timeout < now) {
      trace("Request " + std::to_string(r->id) + " outdated. Removing...");
      // The copy's priority is zeroed before the request goes, so it no longer holds up that copy.
      if (copy) store_.set_priority(copy, 0, false);
      drop(*r, "Request outdated.");
    }
  }
}

int Scheduler::update_priority(Request& r, std::int64_t now) {
  CopyId copy = 0;
  // Requests with no server, or a fixed one, still get a new weight and value but touch no copy
  // priority. A missing copy returns before any field changes.
  if (r.system_chosen && !r.fixed) {
    copy = copy_on(store_, *r.associated_movie, *r.system_chosen);
    if (!copy) {
      trace("Can't find proper file for this request! Giving up...");
      return -1;
    }
  }
  r.priority.time_weight =
      sched::time_weight(r.request_time, r.play_time, now, weight_params(config_));
  r.priority.value = sched::request_priority(r.priority.base, r.priority.time_weight, kOverlap,
                                             r.priority.value);
  CopyInfo info;
  // The copy keeps the largest value among the requests that met it in this pass, starting from
  // the first one's base.
  if (copy && store_.info(copy, info)) {
    const sched::CopyPriority p = sched::raise_copy_priority({info.priority, info.changed},
                                                             r.priority.base, r.priority.value);
    store_.set_priority(copy, p.priority, p.marked);
  }
  trace("Current instance priority: " + float_text(r.priority.value));
  return 0;
}

void Scheduler::update_priorities() {
  const std::int64_t now = server_clock::now();
  for (const auto& t : cat_.requests.tickets()) {
    Request* r = cat_.requests.find(t.id, t.serial);
    if (!r || !r->associated_movie) continue;
    trace("Handling request " + std::to_string(r->id) + " for movie " +
          r->associated_movie->get_movie_name());
    trace("Updating priority... ");
    if (update_priority(*r, now) == -1) trace("Updating priority failed...");
  }
}

void Scheduler::report_priorities() {
  for (const auto& r : cat_.requests.list())
    if (r->associated_movie)
      events_.priority(r->associated_movie->get_movie_name(), r->priority.value);
}

void Scheduler::place_requests() {
  // The requests of the pass are those queued before the lock is let go.
  const auto tickets = cat_.requests.tickets();
  Asked asked;
  ask_figures(asked);
  // Round by round, only what the walks reach is asked: once a copy's stand-in
  // is refused, the walk may go on to the next copy, asked next round.
  bool asked_any = false;
  const bool rounds = may_need_room();
  for (int round = 0; rounds && round < kQuestionRounds; ++round) {
    const std::vector<StandIn> copies =
        questions(presumed_evictions(tickets, asked, server_clock::now()), asked);
    if (copies.empty()) break;
    ask_round(copies, asked);
    asked_any = true;
  }
  if (asked_any) {
    Unlocked unlocked(lock_);
    // The client objects are given back only when some round used them.
    store_.end_questions();
  }
  const std::int64_t now = server_clock::now();
  PassServers ps =
      find_servers(asked, now, [&](CopyId id) { return asked.confirmed.count(id) > 0; });
  for (const auto& t : tickets) {
    // Found again by identity: the questions let go of the lock.
    Request* r = cat_.requests.find(t.id, t.serial);
    // A request removed while the lock was let go is skipped.
    if (!r) continue;
    trace("Handling request " + std::to_string(r->id) + " for movie " +
          (r->associated_movie ? r->associated_movie->get_movie_name() : std::string()));
    if (!r->associated_movie) {
      trace("Movie associated to request " + std::to_string(r->id) + " disappeared! Deleting...");
      drop(*r, "Movie associated to request disappeared.");
      continue;
    }
    trace("Checking whether request already satisfied...");
    place_request(*r, ps, now);
  }
}

namespace {

// A server whose copies a placement may use: attached and not invalid.
bool usable(const StorageServer& s) {
  return s.status != server_status::not_attached && s.status != server_status::invalid;
}

// Why a copy asked about counts for nothing in this pass.
std::string not_held_text(const StandIn& c, Holding h) {
  std::string why;
  switch (h) {
    case Holding::absent:
      why = "its server holds no file of that name";
      break;
    case Holding::other_size:
      why = "its server holds it at another size than its record's " +
            std::to_string(c.megabytes) + " MB";
      break;
    case Holding::unanswered:
    // holds never reaches here, since ask_round skips confirmed copies.
    case Holding::holds:
      why = "its server did not say that it holds it";
      break;
  }
  return "The copy " + c.file + " on " +
         (c.kind == ServerKind::archive ? "archive server " : "video server ") + c.server_name +
         " counts as no movie's other copy in this pass: " + why;
}

}  // namespace

bool Scheduler::choosing() const {
  for (const auto& r : cat_.requests.list())
    if (r->associated_movie && !r->system_chosen) return true;
  return false;
}

bool Scheduler::may_need_room() const {
  const auto& videos = cat_.servers.videos;
  // Sums of movie sizes in 128 bits cannot overflow, however many requests add to one server.
  std::vector<__int128> bytes(videos.size(), 0);
  auto target = [](const StorageServer& s) { return usable(s) && s.total_capacity > 0; };
  for (const auto& r : cat_.requests.list()) {
    if (!r->associated_movie) continue;
    const movie& m = *r->associated_movie;
    std::int64_t size = 0;
    if (!store_.movie_size(m, size)) continue;  // nothing is placed for it
    // A request already on its own non-fixed server, or on a fixed one holding the copy, needs no
    // room and is left out.
    if (r->system_chosen && (!r->fixed || copy_on(store_, m, *r->system_chosen))) continue;
    for (size_t i = 0; i < videos.size(); ++i) {
      const StorageServer& v = *videos[i];
      // A named server that was unregistered is not among them.
      if (r->system_chosen ? &v != r->system_chosen : copy_on(store_, m, v) != 0) continue;
      if (target(v)) bytes[i] += size;
    }
  }
  for (size_t i = 0; i < videos.size(); ++i)
    if (static_cast<__int128>(videos[i]->current_capacity) * sched::kMegabyte < bytes[i])
      return true;
  return false;
}

void Scheduler::ask_figures(Asked& asked) {
  if (!choosing()) return;
  for (const auto& s : cat_.servers.videos)
    if (usable(*s)) asked.videos.push_back({s->name, s.get(), s->gateway, {}});
  if (asked.videos.empty()) return;
  Unlocked unlocked(lock_);
  for (auto& a : asked.videos) a.bw = store_.bandwidth(a.name, a.gateway);
}

std::vector<CopyId> Scheduler::presumed_evictions(
    const std::vector<RequestQueue::Ticket>& tickets, const Asked& asked, std::int64_t now) {
  // This view presumes every copy not yet refused can stand in, so the walks evict as if each
  // question will be answered yes.
  PassServers ps = find_servers(asked, now, [&](CopyId id) { return !asked.refused.count(id); });
  std::vector<CopyId> out;
  for (const auto& t : tickets) {
    const Request* r = cat_.requests.find(t.id, t.serial);
    if (!r || !r->associated_movie) continue;
    const sched::RequestView view = request_view(*r, ps);
    const sched::RequestChoice c = sched::choose_for(ps.placement, view, ps.bandwidths);
    // Only choices that place a download evict; the others add nothing.
    if (c.verdict != sched::Verdict::chosen && c.verdict != sched::Verdict::fixed_taken) continue;
    out.insert(out.end(), c.placement.evicted.begin(), c.placement.evicted.end());
    // Later requests of the pass see the download as the pass will.
    const auto at = static_cast<size_t>(c.placement.server);
    // Counting the download lets later requests see its space as taken, as the real pass will.
    if (!ps.placement.holds(at, view.movie)) ps.placement.add_download(at, view.movie, view.size);
  }
  return out;
}

std::vector<StandIn> Scheduler::questions(const std::vector<CopyId>& evicted,
                                          const Asked& asked) const {
  std::vector<StandIn> out;
  std::unordered_set<CopyId> taken;
  for (CopyId id : evicted)
    for (std::vector<StandIn>& others : store_.stand_ins(id)) {
      if (std::any_of(others.begin(), others.end(),
                      [&](const StandIn& c) { return asked.confirmed.count(c.id) > 0; }))
        continue;
      for (StandIn& c : others)
        if (!asked.refused.count(c.id)) {
          if (taken.insert(c.id).second) out.push_back(std::move(c));
          break;
        }
    }
  return out;
}

void Scheduler::ask_round(const std::vector<StandIn>& copies, Asked& asked) {
  std::vector<const StorageServer*> order;
  std::unordered_map<const StorageServer*, std::vector<StandIn>> of_server;
  for (const StandIn& c : copies) {
    auto& mine = of_server[c.server];
    // Servers are asked in the order their first copy was met.
    if (mine.empty()) order.push_back(c.server);
    mine.push_back(c);
  }
  std::vector<std::pair<const StandIn*, Holding>> said;
  {
    Unlocked unlocked(lock_);
    for (const StorageServer* s : order) {
      const std::vector<StandIn>& mine = of_server[s];
      const std::vector<Holding> answers = store_.holdings(mine);
      for (size_t k = 0; k < mine.size(); ++k)
        said.emplace_back(&mine[k], k < answers.size() ? answers[k] : Holding::unanswered);
    }
  }
  // Answers are noted only once the lock is held again.
  for (const auto& [c, h] : said) {
    if (h == Holding::holds) {
      asked.confirmed.insert(c->id);
      continue;
    }
    asked.refused.insert(c->id);
    trace(not_held_text(*c, h));
  }
}

Scheduler::PassServers Scheduler::find_servers(const Asked& asked, std::int64_t now,
                                               const std::function<bool(CopyId)>& counts) {
  // A server unregistered or replaced meanwhile is no longer found by its
  // name and identity.
  std::vector<StorageServer*> servers;
  std::vector<sched::ServerView> views;
  std::vector<sched::Bandwidth> bws;
  for (const auto& s : cat_.servers.videos) {
    sched::Bandwidth bw;  // not asked: not ok, never a target of a choice
    for (const auto& a : asked.videos)
      if (a.server == s.get() && cat_.servers.find(ServerKind::video, a.name) == s.get()) {
        bw = a.bw;
        // A failed query makes the server unusable until registered anew.
        if (!bw.ok) s->status = server_status::invalid;
      }
    servers.push_back(s.get());
    views.push_back(store_.view(*s, now, counts));
    bws.push_back(bw);
  }
  return {std::move(servers), std::move(bws),
          sched::PlacementPass(std::move(views),
                               {config_.threshold, config_.already_stored_bonus})};
}

long Scheduler::PassServers::index_of(const StorageServer* v) const {
  for (size_t i = 0; i < servers.size(); ++i)
    if (servers[i] == v) return static_cast<long>(i);
  return -1;
}

sched::RequestView Scheduler::request_view(const Request& r, const PassServers& ps) const {
  const movie& m = *r.associated_movie;
  sched::RequestView out;
  // The movie's address is its identity within the pass, the same key that download uses.
  out.movie = reinterpret_cast<std::uintptr_t>(&m);
  out.sized = store_.movie_size(m, out.size);
  out.prio = r.priority.value;
  if (const StorageServer* v = r.system_chosen) {
    out.has_server = true;
    // The pass's servers are the registry's in this same hold: a server
    // unregistered since the request chose it is not among them.
    out.server = ps.index_of(v);
    out.fixed = r.fixed != 0;
    out.present = copy_on(store_, m, *v) != 0;
  }
  return out;
}

void Scheduler::place_request(Request& r, PassServers& ps, std::int64_t now) {
  const sched::RequestChoice c =
      sched::choose_for(ps.placement, request_view(r, ps), ps.bandwidths);
  switch (c.verdict) {
    case sched::Verdict::on_server:
      lock_movie_if_needed(r, *r.system_chosen, now);
      return;
    case sched::Verdict::fixed_taken:
    case sched::Verdict::fixed_refused:
      trace("This request has fixed video server");
      trace("Trying to download it there");
      if (c.verdict == sched::Verdict::fixed_refused) {
        trace("Unable to download it on requested server");
        return;
      }
      make_room(ps, c.placement);
      trace("Downloading movie...");
      download(r, *r.system_chosen, ps);
      return;
    case sched::Verdict::choice_lost:
      trace("File probably removed from chosen system");
      // Clearing the server lets the next cycle choose one anew.
      r.system_chosen = nullptr;
      return;
    case sched::Verdict::chosen:
    case sched::Verdict::none:
      break;
  }
  trace("No system chosen yet. Looking for some...");
  if (c.verdict == sched::Verdict::none) {
    trace("Unable to choose proper VFS. Leaving this request...");
    return;
  }
  // Only chosen reaches here, so placement.server is a valid index.
  StorageServer& v = *ps.servers[static_cast<size_t>(c.placement.server)];
  make_room(ps, c.placement);
  trace("Server " + v.name + " was chosen");
  r.system_chosen = &v;
  // A server the scheduler chose is never fixed.
  r.fixed = 0;
  // A chosen server that already holds the movie needs no download.
  if (!copy_on(store_, *r.associated_movie, v)) {
    trace("Downloading movie...");
    download(r, v, ps);
  }
}

void Scheduler::make_room(const PassServers& ps, const sched::Placement& p) {
  StorageServer& v = *ps.servers[static_cast<size_t>(p.server)];
  // Each deletion is queued: the stored file goes once the lock is let go,
  // after the save, and before the copy started next asks v for room.
  for (CopyId id : p.evicted) store_.evict(id);
  // The capacity is recomputed after the evictions so it leaves out the deleted copies.
  store_.recalc_capacity(v);
}

DownloadStart Scheduler::download(Request& r, StorageServer& v, PassServers& ps) {
  movie& m = *r.associated_movie;
  const DownloadStart started = store_.start_download(m, v);
  switch (started) {
    case DownloadStart::no_archive:
      trace("Can't find any archive server with this movie!");
      break;
    case DownloadStart::failed:
      trace("Downloading movie " + m.get_movie_name() + " failed!");
      break;
    case DownloadStart::started: {
      std::int64_t size = 0;
      // Should the size be unknown, the download is counted at 0 bytes.
      store_.movie_size(m, size);
      const long i = ps.index_of(&v);
      // A server no longer in the pass's list is not counted.
      if (i >= 0)
        ps.placement.add_download(static_cast<size_t>(i), reinterpret_cast<std::uintptr_t>(&m),
                                  size);
      break;
    }
  }
  return started;
}

void Scheduler::lock_movie_if_needed(Request& r, StorageServer& v, std::int64_t now) {
  // The lock window opens lock_interval seconds before play: play at 1000 with an interval of 300
  // locks from now = 701.
  if (!(r.play_time - config_.lock_interval < now)) return;
  const CopyId copy = copy_on(store_, *r.associated_movie, v);
  CopyInfo info;
  // No copy, an unreadable record, or a copy already locked means nothing to do.
  if (!copy || !store_.info(copy, info) || (info.status & copy_bits::locked)) return;
  trace("It's time to lock the movie.");
  trace("Play time: " + sched::time_text(r.play_time));
  trace("Now: " + sched::time_text(now));
  store_.lock(copy, now);
  r.associated_movie->calculate_movie_status();
  // The movie goes to the end of the locked list.
  cat_.locked_movies.move_to_end(r.associated_movie);
  events_.locked(r.associated_movie->get_movie_name(), 1);
  events_.save();
}
