// state_files.cpp -- reading and writing the server's files.
#include "state_files.h"

#include "atomic_file.h"
#include "gateway_binding.h"
#include "registered_gateways.h"
#include "save_frame.h"
#include "server_records.h"
#include "server_settings.h"
#include "trace.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

FileRead read_whole_file(const sys::Dir& dir, const std::string& name, std::string& text) {
  std::error_code ec;
  switch (dir.read_file(name, text, ec)) {
    case sys::Dir::Read::ok:
      return FileRead::ok;
    case sys::Dir::Read::missing:
      return FileRead::missing;
    case sys::Dir::Read::failed:
      break;
  }
  errno = ec.value();  // for the caller's message
  return FileRead::unreadable;
}

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// Keeps a damaged file of the home under the first name no save ever
// writes: NAME.damaged, then NAME.damaged.1, NAME.damaged.2 ...
void keep_damaged(const sys::Dir& home, const std::string& path, const std::string& bytes) {
  for (int n = 0; n < 1000; ++n) {
    const std::string aside = path + ".damaged" + (n ? "." + std::to_string(n) : "");
    if (home.holds(base_name(aside))) continue;
    atomic_file::Options o;
    o.mode = 0644;
    const auto r = atomic_file::rewrite_in(home.fd(), base_name(aside), bytes, o);
    if (r.ok())
      trace("The damaged file was kept as " + aside);
    else
      trace("Can't keep the damaged file as " + aside + ": " + atomic_file::describe(r));
    return;
  }
}

// Each loaded server of that kind finds its gateway again; its capacities
// stay as saved. One whose gateway does not answer keeps the gateway's name:
// it is invalid until the gateway is found there within the run, and the
// work on it is owed meanwhile. At start no other thread runs yet, so no
// lock is involved.
void bind_loaded_servers(ServerState& st, ServerKind kind,
                         const std::vector<RegisteredGateway>& kept) {
  for (auto& s : st.catalogue.servers.list(kind)) {
    // What its gateway stood for when it was registered, where the home
    // kept it: what is found under the name is checked against it.
    std::optional<Registered> registered;
    if (const RegisteredGateway* r = find_registered(kept, kind, s->name, s->reference))
      registered = Registered{s->name, r->hosts, r->video_address};
    BindResult bound =
        bind_gateway(kind, s->reference, BindFor::loading, registered ? &*registered : nullptr);
    s->status = bound.status == server_status::idle ? server_status::idle : server_status::invalid;
    s->gateway = bound.gateway;
    if (!s->gateway && !s->reference.empty()) {
      s->gateway = std::make_shared<Gateway>(kind, s->reference);
      if (registered) s->gateway->set_registered(registered->hosts, registered->video_address);
      s->awaiting_gateway = true;
    }
    if (s->gateway) s->gateway->enrol(s->name);
  }
}

}  // namespace

namespace {

// A damaged copy's name is the file's, ".damaged", then nothing or "." and
// a number from 1 (see keep_damaged).
bool damaged_copy_of(const std::string& name, const std::string& file) {
  const std::string stem = file + ".damaged";
  if (name == stem) return true;
  if (name.size() < stem.size() + 2 || name.compare(0, stem.size() + 1, stem + ".") != 0)
    return false;
  const std::string number = name.substr(stem.size() + 1);
  return number[0] != '0' && number.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::vector<std::string> leftover_temporaries(const std::vector<std::string>& listing,
                                              const std::string& save,
                                              const std::string& users_temp) {
  constexpr std::size_t suffix = 5 + 16;  // ".tmp." and 16 hex digits
  std::vector<std::string> out;
  for (const std::string& name : listing) {
    if (name == users_temp) {
      out.push_back(name);
      continue;
    }
    if (name.size() <= suffix) continue;
    const std::string stem = name.substr(0, name.size() - suffix);
    if (!atomic_file::is_unique_temporary(name, stem)) continue;
    if (stem == save || stem == save + ".old" || stem == save + ".journal" ||
        stem == save + ".gateways" ||
        damaged_copy_of(stem, save) || damaged_copy_of(stem, save + ".old"))
      out.push_back(name);
  }
  return out;
}

void clear_leftover_temporaries(const ServerPaths& paths, const sys::Dir& home) {
  std::vector<std::string> listing;
  std::error_code ec;
  home.names(listing, ec);  // an unreadable home has nothing to clear
  for (const std::string& name :
       leftover_temporaries(listing, base_name(paths.save), base_name(paths.users_temp))) {
    const std::string path = paths.home + "/" + name;
    ec.clear();
    if (home.unlink(name, ec))
      trace("Removed " + path + ", a temporary file left by an earlier run");
    else
      trace("Can't remove " + path + ", a temporary file left by an earlier run: " + ec.message());
  }
}

void save_vfs_conf(ServerState& st) {
  trace("<<save_vfs_conf()");
  save_at_release(st);
}

namespace {

// The save this thread's last hold offered, and the mark of the remote
// work it stands for: the change that hold made waits for it after the
// hold (change_saved).
thread_local std::uint64_t my_save = 0;
thread_local std::uint64_t my_mark = 0;

struct Offered {
  explicit Offered(SaveQueue::Save s) : save(std::move(s)) {}
  SaveQueue::Save save;
  std::uint64_t mark = 0;
  std::uint64_t number = 0;
};

// How long a change waits for its save to land, trying again, before it is
// answered with the save's failure (KORU_SAVE_WAIT).
std::chrono::seconds save_wait() { return server_settings().save_wait; }

// A save on disk lets through the remote work it covers.
void landed(ServerState& st) {
  st.catalogue.remote_work.save_ended(st.lock, st.saves.landed_tag(), true);
}

}  // namespace

void save_at_release(ServerState& st) {
  // Begun as the hold ends, once however often the hold asks, so that the
  // bytes hold every change the hold made. Under the lock only what the
  // formatting needs to begin; the formatting reads the state once the
  // lock is let go, with the change gate still held, so that reads go on
  // meanwhile and no change meets it.
  st.lock.at_release(&st.saves, [&st] {
    auto job = std::make_shared<Offered>(st.saves.begin());
    job->mark = st.catalogue.remote_work.saving();
    st.lock.outside([&st, job] {
      format_state(st.catalogue, job->save.bytes());
      job->number = st.saves.offer(std::move(job->save), job->mark);
    });
    // The write and its fsync wait for the disk: after the gate too. Before
    // the hold's remote deletions, so that no saved record outlives its
    // file; a failed write keeps them waiting for one that succeeds.
    st.lock.defer_first([&st, job] {
      const bool ok = st.saves.write_through(job->number);
      if (ok)
        landed(st);
      else
        st.catalogue.remote_work.save_ended(st.lock, job->mark, false);
      my_save = job->number;
      my_mark = job->mark;
    });
  });
}

void forget_my_save() { my_save = 0; }

std::uint64_t my_last_save() { return my_save; }

std::string change_saved(ServerState& st) {
  const std::uint64_t number = std::exchange(my_save, 0);
  if (number == 0 || st.saves.landed(number)) return {};
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + save_wait();
  for (;;) {
    // Each try writes the newest state, which holds this change.
    if (st.saves.write_through(number)) {
      landed(st);
      return {};
    }
    if (Clock::now() >= until) break;
    st.saves.await_landed(number, std::min(until, Clock::now() + std::chrono::seconds(1)));
  }
  return "The change is not saved (" + st.saves.last_failure() + "); the server keeps it and " +
         "saves it once the save file can be written";
}

namespace {

// For tests only: how long each save waits before its file is put in place,
// so that a test can stop the server while a save is on its way to disk
// (KORU_TEST_SAVE_DELAY).
std::chrono::seconds test_save_delay() { return server_settings().test_save_delay; }

// The save file written piece by piece through the atomic writer, with the
// save's messages.
class SaveFile final : public SaveQueue::Output {
 public:
  SaveFile(const sys::Dir& home, const std::string& path, JournalFile* journal)
      : rewrite_(home.fd(), base_name(path), options(base_name(path))), journal_(journal) {}
  void write(std::string_view piece) override { rewrite_.append(piece); }
  std::string failure() const override { return failure_; }
  bool finish() override {
    // Never under the lock: a save is finished by its edge after it let go.
    if (test_save_delay().count() > 0) std::this_thread::sleep_for(test_save_delay());
    // The journal's beginnings first: a save that drops a record whose
    // deletion is not journaled yet is not put in place.
    if (journal_ && !journal_->sync()) {
      failure_ = "the journal beside it could not be written";
      trace("!!! Error during writing configuration file (" + failure_ + ")");
      return false;
    }
    const auto r = rewrite_.finish();
    if (!r.ok()) {
      if (r.step == atomic_file::Step::keep_previous)
        trace("!!! Error renaming the configuration file to *.old");
      failure_ = atomic_file::describe(r);
      trace("!!! Error during writing configuration file (" + failure_ + ")");
      return false;
    }
    trace("<<save_vfs_conf() configuration saved");
    return true;
  }

 private:
  static atomic_file::Options options(const std::string& name) {
    atomic_file::Options o;
    o.mode = 0644;
    o.keep = atomic_file::Keep::by_link;
    o.previous = name + ".old";
    return o;
  }
  atomic_file::Rewrite rewrite_;
  JournalFile* journal_;
  std::string failure_;
};

}  // namespace

std::unique_ptr<SaveQueue::Output> open_save_file(const sys::Dir& home, const std::string& path,
                                                  JournalFile* journal) {
  return std::make_unique<SaveFile>(home, path, journal);
}

bool save_at_stop(ServerState& st) {
  trace("<<save_vfs_conf()");
  SaveQueue::Save save = st.saves.begin();
  format_state(st.catalogue, save.bytes());
  const std::uint64_t mark = st.catalogue.remote_work.saving();
  const std::uint64_t number = st.saves.offer(std::move(save), mark);
  const bool ok = st.saves.write_through(number);
  st.catalogue.remote_work.save_ended(st.lock, ok ? st.saves.landed_tag() : mark, ok);
  return ok;
}

bool load_save_file(ServerState& st) {
  if (!st.home.writable())
    trace("Warning: the directory of " + st.paths.save +
          " cannot be written: changes will not be saved");
  std::string path = st.paths.save;
  std::string text;
  FileRead got = read_whole_file(st.home, base_name(path), text);
  if (got == FileRead::missing) {
    const std::string old = path + ".old";
    got = read_whole_file(st.home, base_name(old), text);
    if (got == FileRead::missing) {
      trace("Sorry, no configuration file available");
      // What that line means for the catalogue: nothing was loaded.
      trace("No save file " + path +
            " exists yet: the catalogue starts empty, as on a first start");
      return true;
    }
    trace(base_name(path) + " is missing: reading " + base_name(old));
    path = old;
  }
  if (got == FileRead::unreadable) {
    trace("Can't read " + path + ": " + std::strerror(errno));
    return false;
  }
  const LoadResult result = load_state(std::string_view(text), st.catalogue);
  // The parse writes nothing: each section's lines come under its heading,
  // the servers' bindings under theirs and the tree's notes (its dropped
  // copies among them) under its own, and a fault after the heading of the
  // section it stopped in.
  const std::vector<RegisteredGateway> kept = read_registered(st);
  if (result.reached >= SaveSection::video_servers) {
    trace("Reading VFS list...");
    bind_loaded_servers(st, ServerKind::video, kept);
  }
  if (result.reached >= SaveSection::archive_servers) {
    trace("Reading AS list...");
    bind_loaded_servers(st, ServerKind::archive, kept);
  }
  {
    // What a home of an older run did not keep is kept from now on.
    LockHold hold(st.lock);
    save_registered_at_release(st);
  }
  if (result.reached >= SaveSection::tree) {
    trace("Reading contents...");
    for (const auto& note : result.notes) trace(note);
  }
  if (!result.complete) {
    trace(base_name(path) + ":" + result.error);
    keep_damaged(st.home, path, text);
  }
  mark_invalid_copies(st.catalogue.servers);
  trace("Reading configuration complete.");
  return true;
}

void read_conf(ServerState& st) {
  std::string text;
  if (read_whole_file(st.home, base_name(st.paths.config), text) != FileRead::ok) {
    trace("Can't open configuration file. Setting defaults...");
    return;
  }
  ConfigRead r = parse_config(text, st.config);
  for (const auto& w : r.warnings) trace(w);
  st.config = r.config;
  st.notifier.system_configuration(st.config);
}
