// world.cpp -- the randomized test's steps carried out on the bed, and what
// the servers hold read back.
#include "world.h"

#include "cm_sessions.h"
#include "file_checks.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace rnd {

using namespace std::chrono_literals;
using ms::outcome;

namespace {

// Any name other than A1, A2 or V1 maps to video2.
const char* gateway_of(const std::string& server) {
  return server == "A1" ? "vault1" : server == "A2" ? "vault2" : server == "V1" ? "video1" : "video2";
}

// V1 is the host at 127.0.0.1. Every other video server is the second host, which content_manager
// adds.
std::string host_of(const std::string& video) { return video == "V1" ? "127.0.0.1" : "127.0.0.2"; }

// The default host and the added second host get the same capacity. The rules directory is passed
// on, so the files write_rule puts there reach the content manager.
bed::ContentManager::Options content_manager(const std::string& rules_dir) {
  bed::ContentManager::Options o;
  o.capacity = 46750LL * 5000;
  bed::ContentManager::Host second;
  second.address = "127.0.0.2";
  second.capacity = o.capacity;
  o.hosts = {second};
  o.args = {"--rules-dir", rules_dir};
  return o;
}

// The host address is also where the gateway's content manager host lives, as host_of pairs them.
bed::Filegate::Options video_gateway(const std::string& host, const std::string& name) {
  // -e: a start after a kill rebinds the names the killed one left bound.
  return {host, name, name + "_kill", {"-e"}, {"FILEGATE_RELAY_TIMEOUT=10"}};
}

// Elapsed seconds as a double, for the bounds recorded by call and the progress lines.
double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The names in the sequence's order, copied out as strings.
std::vector<std::string> names_of(const system_manager::server_names& list) {
  std::vector<std::string> out;
  for (CORBA::ULong k = 0; k < list.length(); ++k) out.emplace_back(list[k].in());
  return out;
}

}  // namespace

// Both archive gateways get -e as the video gateways do, so a restart after a kill rebinds their
// names.
World::World()
    : vault1(names, bed::Vaultgate::server_of(arch1), "vault1", {"VAULTGATE_REPLY_TIMEOUT=10"}, {},
             {"-e"}),
      vault2(names, bed::Vaultgate::server_of(arch2), "vault2", {"VAULTGATE_REPLY_TIMEOUT=10"}, {},
             {"-e"}),
      cm(content_manager(rules_dir)),
      video1(names, video_gateway("127.0.0.1", "video1")),
      video2(names, video_gateway("127.0.0.2", "video2")) {}

// The ORB comes up before its client time-out is set. server_env and the users are ready before
// the first start_server.
void World::SetUp() {
  // No call of the test waits for ever: one that koru_server never answers
  // ends with TIMEOUT, far past every bound.
  bed::orb();
  // omniORB takes milliseconds: 300 s for any call.
  omniORB::setClientCallTimeout(300000);
  // The call time-out and the copy limit come from the same constants that call_bound and settle
  // use. This keeps the test's bounds in step with koru_server's.
  server_env = {"KORU_CALL_TIMEOUT=" + std::to_string(kCallTimeout), "KORU_DELETION_PAUSE=1",
                "KORU_DELETION_RETRIES=5", "KORU_COPY_LIMIT=" + std::to_string(kCopyLimit),
                "KORU_COPY_STALL=20", "KORU_STOP_LIMIT=3"};
  write_users();
  start_server();
}

// Senders are told to give up first, so the join does not wait out their 25 s connect loop.
void World::TearDown() {
  for (auto& sender : senders_) sender->give_up = true;
  join_senders();
  server.stop();
}

// Each start begins a new process with its own output, so the count of archive jobs starts again
// at 0. Transfers of the run before are not waited for.
void World::start_server() {
  start();
  archive_jobs_ = 0;
  transfers_.clear();
}

// outcome gives "ok" or the failure's text. The record keeps that text, the seconds taken and the
// bound call_bound allows for operation with copies copies.
std::string World::call(const std::string& operation, const std::string& what,
                        const std::function<void()>& f, int copies) {
  const auto t = std::chrono::steady_clock::now();
  const std::string r = outcome(f);
  record.calls.push_back(
      {what + " (" + r + ")", seconds_since(t), call_bound(operation, copies, kCallTimeout, kSlack)});
  return r;
}

// ---- what koru_server and the servers hold ----

std::optional<std::vector<Copy>> World::copies_of(const std::string& movie) {
  movie_data_var d;
  const std::string path = "/" + movie;
  const std::string r = call("get_movie_info", "get_movie_info " + path,
                             [&] { d = ui->get_movie_info(root, path.c_str()); });
  // Only "not found" means the movie is gone. Its transfers are dropped then. Any other failure
  // leaves them as they are.
  if (r != "ok") {
    if (r == "Movie not found (invalid path?)") transfers_.removed(movie);
    return std::nullopt;
  }
  std::vector<Copy> out;
  // Archive copies come first, then video copies. complete means neither the uploading nor the
  // invalid flag is set.
  for (const auto* list : {&d->present_AS, &d->present_VFS})
    for (CORBA::ULong k = 0; k < list->length(); ++k) {
      const filedata& f = (*list)[k];
      out.push_back({f.server_name.in(), f.file_name.in(),
                     !(f.file_stat & (FILE_UPLOADING | FILE_INVALID)),
                     (f.file_stat & FILE_UPLOADING) != 0});
    }
  // Sorted by server, then file, so two looks compare equal whatever order the answer used.
  std::sort(out.begin(), out.end(), [](const Copy& a, const Copy& b) {
    return std::tie(a.server, a.file) < std::tie(b.server, b.file);
  });
  // Every successful look updates transfers_, which settled relies on.
  transfers_.seen(movie, out);
  return out;
}

// A movie already seen complete is not asked again: was_complete, once true, stays true. So does
// removed.
void World::look_at_movies() {
  for (auto& [name, m] : record.movies) {
    if (m.removed || m.was_complete) continue;
    if (auto copies = copies_of(name))
      for (const Copy& c : *copies) m.was_complete = m.was_complete || c.complete;
  }
}

// A failed show call adds nothing, so it reads as no server of that kind registered.
std::set<std::string> World::registered_now() {
  std::set<std::string> out;
  system_manager::server_names_var list;
  if (call("show_all_AS", "show_all_AS", [&] { list = ui->show_all_AS(root); }) == "ok")
    for (const auto& n : names_of(list.in())) out.insert(n);
  if (call("show_all_VFS", "show_all_VFS", [&] { list = ui->show_all_VFS(root); }) == "ok")
    for (const auto& n : names_of(list.in())) out.insert(n);
  return out;
}

// Maps each file name to whether it is complete. A failed call gives an empty map. A name listed
// twice keeps its last state.
std::map<std::string, bool> World::listing(const std::string& which) {
  std::map<std::string, bool> out;
  auto add = [&](const auto& files) {
    for (CORBA::ULong k = 0; k < files.length(); ++k)
      out[files[k].file_name.in()] = !(files[k].file_stat & (FILE_UPLOADING | FILE_INVALID));
  };
  if (is_archive(which)) {
    ASdata_var d;
    if (call("get_AS_info", "get_AS_info " + which,
             [&] { d = ui->get_AS_info(root, which.c_str()); }) == "ok")
      add(d->files);
  } else {
    VFSdata_var d;
    if (call("get_VFS_info", "get_VFS_info " + which,
             [&] { d = ui->get_VFS_info(root, which.c_str()); }) == "ok")
      add(d->files);
  }
  return out;
}

std::map<std::string, std::string> World::files_on(const std::string& which) {
  std::map<std::string, std::string> out;
  if (is_archive(which)) {
    // Every archive other than A1 is read from arch2's directory.
    const std::string dir = which == "A1" ? arch1.root() : arch2.root();
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.is_regular_file()) out[e.path().filename().string()] = ms::file_of(e.path());
  } else {
    const auto host = cm.at(host_of(which));
    for (const std::string& t : host.titles()) out[t] = host.title(t);
  }
  return out;
}

void World::put_file(const std::string& which, const std::string& file, const std::string& bytes) {
  if (which == "A1") arch1.put(file, bytes);
  else if (which == "A2") arch2.put(file, bytes);
  else cm.at(host_of(which)).put_title(file, bytes);
}

// The journal's lines of work begun and not ended. The server notes the
// ends of work in memory and writes them with its next save: a save of the
// whole state (insert_movie of "save_conf") puts them on disk first.
std::vector<std::string> World::open_work() {
  call("insert_movie", "insert_movie save_conf",
       [&] { ui->insert_movie(root, ms::attributes("save_conf", 0, 0)); });
  std::map<std::string, std::string> open;
  std::istringstream in(bed::read_file(server.path("filegate_save.conf.journal")));
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    // The id is the text between the sign and the first tab. For example, "+7<tab>x" opens 7 with
    // the text "7<tab>x", and a later "-7" closes it. With no tab, find gives npos and the rest of
    // the line is the id.
    const std::string id = line.substr(1, line.find('\t') - 1);
    if (line[0] == '+') open[id] = line.substr(1);
    if (line[0] == '-') open.erase(id);
  }
  std::vector<std::string> out;
  // The output is ordered by id as text. Tabs become spaces, which unregistration's search for "
  // <server> " relies on.
  for (auto& [id, text] : open) {
    std::replace(text.begin(), text.end(), '\t', ' ');
    out.push_back(text);
  }
  return out;
}

// A movie whose look fails has no entry. Listings come only from servers registered now. Files
// come from all four servers. The last look, open_work, saves the whole state first.
Seen World::see() {
  Seen s;
  for (const auto& [name, m] : record.movies)
    if (auto copies = copies_of(name)) s.movies[name] = *copies;
  for (const std::string& which : registered_now()) s.listed[which] = listing(which);
  for (const std::string& which : kServers) s.files[which] = files_on(which);
  for (const char* host : {"127.0.0.1", "127.0.0.2"}) {
    const auto open = ms::open_sessions(host);
    s.sessions[host] = open ? *open : std::vector<std::string>{"(the session list could not be had)"};
  }
  s.open_work = open_work();
  return s;
}

// ---- waits ----

bool World::settled() {
  // A sender whose upload ended (failed before its relay listened) waits
  // for nothing.
  bool sending = false;
  // A sender still running keeps settled false. If its movie cannot be looked at, or no listed
  // copy is incomplete, it is told to give up and the next poll finds it done.
  for (auto& sender : senders_) {
    if (sender->done) continue;
    sending = true;
    const auto copies = copies_of(sender->movie);
    if (!copies || std::all_of(copies->begin(), copies->end(), [](const Copy& c) { return c.complete; }))
      sender->give_up = true;
  }
  if (sending) return false;
  const std::string out = server.process().out();
  // Each insert made while an archive was registered counts as one archive job. Its end line must
  // be in this run's output.
  if (ms::count(out, " end of thread copying file: ") < archive_jobs_) return false;
  // A transfer writes a line of its own only when its copy succeeded: its
  // end is read from its movie's copies (each look updates transfers_).
  for (const std::string& movie : transfers_.movies()) copies_of(movie);
  if (!transfers_.running().empty()) return false;
  // A file still uploading or busy on any registered server means work still runs.
  auto running = [](const auto& files) {
    for (CORBA::ULong k = 0; k < files.length(); ++k)
      if (files[k].file_stat & (FILE_UPLOADING | FILE_BUSY)) return true;
    return false;
  };
  for (const std::string& s : registered_now()) {
    ASdata_var a;
    VFSdata_var v;
    // outcome is used directly, so these polls are not recorded among the calls.
    if (is_archive(s) ? outcome([&] { a = ui->get_AS_info(root, s.c_str()); }) == "ok" &&
                            running(a->files)
                      : outcome([&] { v = ui->get_VFS_info(root, s.c_str()); }) == "ok" &&
                            running(v->files))
      return false;
  }
  return true;
}

void World::settle(const std::string& why) {
  // Every copy ends within KORU_COPY_LIMIT of its start, its clean-up
  // within a few call time-outs more.
  const auto bound = std::chrono::seconds(kCopyLimit + 60);
  const auto t = std::chrono::steady_clock::now();
  // On time-out, one fault is recorded and the transfers not seen to end are printed.
  if (!bed::eventually([&] { return settled(); }, bound)) {
    record.faults.push_back("copies still ran " + std::to_string(bound.count()) + " s after " + why);
    std::printf("    (copies still run after %lld s)\n", static_cast<long long>(bound.count()));
    for (const Transfer& r : transfers_.running())
      std::printf("    (the transfer of %s from %s to %s has not been seen to end)\n",
                  r.movie.c_str(), r.from.c_str(), r.to.c_str());
  }
  // One fault for a copy that hangs, not one at each settle after it.
  transfers_.clear();
  std::printf("    (settled in %.1f s)\n", seconds_since(t));
}

// Each sender ends by itself, after sending or after its 25 s or give_up. Joining all of them
// first keeps the threads from outliving their Sender objects.
void World::join_senders() {
  for (auto& sender : senders_) sender->thread.join();
  senders_.clear();
}

// Before koru_server starts again, the transfers its gateways carry on for
// the one killed have ended: the start removes their targets, and a gateway
// still writing there would meet what a new copy stores under that name
// (the README says so).
void World::wait_for_transfers_to_end() {
  const auto t = std::chrono::steady_clock::now();
  // Waits up to 60 s for the process to have stopped, or for its end lines to catch up with its
  // start lines.
  auto ended = [](bed::Process& p, const std::string& start, const std::string& end) {
    return bed::eventually([&] {
      if (!p.running()) return true;
      const std::string out = p.out();
      return ms::count(out, start) <= ms::count(out, end);
    }, 60s);
  };
  // An upload's relay writes only what its sender sends, and the senders
  // have ended; a relay between video servers gets nothing.
  bool all = true;
  for (bed::Vaultgate* g : {&vault1, &vault2})
    all = ended(g->process(), "() thread start", "() thread end") && all;
  if (!all) std::printf("    (a gateway's transfer still runs)\n");
  std::printf("    (the gateways' transfers waited for: %.1f s)\n", seconds_since(t));
}

// ---- faults ----

void World::write_rule(const std::string& line) {
  // The rule goes into a hidden file first and is then renamed, so no half-written rule is read.
  // 100000+n keeps every name six digits long, so name order is write order. The first rule is
  // 100001.
  const std::string name = rules_dir + "/" + std::to_string(100000 + ++rules_written_);
  const std::string hidden = rules_dir + "/." + std::to_string(rules_written_);
  bed::write_file(hidden, line + "\n");
  std::rename(hidden.c_str(), name.c_str());
}

bed::Process& World::gateway_process(const std::string& which) {
  if (which == "A1") return vault1.process();
  if (which == "A2") return vault2.process();
  // Any video server other than V1 is video2.
  return (which == "V1" ? video1 : video2).process();
}

bool World::gateway_running(const std::string& which) { return gateway_process(which).running(); }

void World::gateway_up(const std::string& which) {
  // A gateway still running is left alone, so bringing up one that is already up costs nothing.
  if (gateway_running(which)) return;
  if (which == "A1") vault1.restart();
  else if (which == "A2") vault2.restart();
  else (which == "V1" ? video1 : video2).restart();
}

bool World::archive_running(const std::string& which) {
  return (which == "A1" ? arch1.process() : arch2.process()).running();
}

void World::archive_up(const std::string& which) {
  // Likewise for the FTP daemon. Every name other than A1 is A2.
  if (archive_running(which)) return;
  if (which == "A1") arch1.restart();
  else arch2.restart();
}

void World::close_kill_window(std::size_t first) {
  // The stand-in answers one call at a time: once it has answered these,
  // it has answered every call a gateway passed on before the kill.
  for (const char* host : {"127.0.0.1", "127.0.0.2"}) ms::open_handles(host);
  // The window runs from the log's line count before the kill to its count after both hosts
  // answered. The handle lists themselves are not used.
  kill_windows_.emplace_back(first, lines_of(cm.log()));
}

void World::end_unknown_sessions() {
  std::map<std::string, std::vector<std::string>> open;
  for (const char* host : {"127.0.0.1", "127.0.0.2"})
    if (auto handles = ms::open_handles(host)) open[host] = *handles;
  // The journals of killed runs, kept at each kill, are searched together with the current one.
  const std::string journals = journals_ + bed::read_file(server.path("filegate_save.conf.journal"));
  for (const Opened& o : unknown_to_the_server(reads_opened(cm.log()), kill_windows_, journals, open)) {
    std::printf("    (a session on %s at %s, opened by a call still waiting when its caller was "
                "killed, is known to nobody: ended by hand, as the README says)\n",
                o.title.c_str(), o.host.c_str());
    CmHandle* client = nullptr;
    // A host that cannot be reached is skipped, and the session stays open.
    if (cmClientCreate(o.host.c_str(), &client) != 0) continue;
    CMSessionHandle handle{};
    // Pairs of hex digits become the handle's bytes, for example "0aff" → 0x0a, 0xff. Decoding
    // stops at the handle's size or the string's end. The bytes not filled stay zero.
    for (std::size_t k = 0; k < sizeof handle && 2 * k + 1 < o.handle.size(); ++k)
      handle[k] = static_cast<char>(std::stoi(o.handle.substr(2 * k, 2), nullptr, 16));
    cmSessionAbort(client, handle);
    cmClientClose(client);
  }
}

void World::exempt(const std::string& movie, const std::string& why) {
  auto it = record.movies.find(movie);
  // The first reason stays. A movie that is not recorded is left out.
  if (it != record.movies.end() && it->second.exempt.empty()) it->second.exempt = why;
}

// ---- the user's operations ----

void World::insert(const Step& s, std::string& said) {
  const std::string name = movie_name(s.movie), path = "/" + name;
  const std::string bytes = bed::random_bytes(s.size, s.seed);
  const int port = bed::free_port();
  // Taken from registered_ before the call, as the step finds the servers.
  const bool archived = std::any_of(registered_.begin(), registered_.end(),
                                    [](const std::string& r) { return is_archive(r); });
  said = call("insert_movie", "insert_movie " + path,
              [&] { ui->insert_movie(root, ms::attributes(path, bytes.size(), port)); });
  // The bytes are kept even when the insert fails, so the record knows what was offered.
  record.movies[name].bytes = bytes;
  if (said != "ok") {
    record.movies[name].removed = true;  // never in the catalogue
    return;
  }
  // Each insert made while an archive was registered counts one more archive job, which settled
  // waits for.
  if (archived) ++archive_jobs_;
  // The sender, as an outside one: it connects once the gateway's relay
  // listens (within the 20 s the relay gives it), sends, and closes.
  senders_.push_back(std::make_unique<Sender>());
  Sender* sender = senders_.back().get();
  sender->movie = name;
  // The thread holds a raw pointer. It stays valid because senders_ owns the Sender until
  // join_senders has joined it.
  sender->thread = std::thread([sender, port, bytes] {
    int fd = -1;
    bed::eventually([&] {
      if (sender->give_up) return true;
      // Each try waits 0 ms. The loop retries for 25 s, longer than the relay's 20 s.
      fd = bed::connect_from("127.0.0.1", port, 0ms);
      return fd >= 0;
    }, 25s);
    if (fd >= 0) {
      bed::send_all(fd, bytes);
      ::close(fd);
    }
    // done is set even when no connection was made, so settled stops waiting for it.
    sender->done = true;
  });
}

void World::copy(const Step& s, std::string& said) {
  const std::string name = movie_name(s.movie), path = "/" + name;
  std::vector<std::string> sources;
  if (auto copies = copies_of(name))
    for (const Copy& c : *copies)
      if (c.complete && c.server != s.server) sources.push_back(c.server);
  std::string from;
  if (!sources.empty()) {
    from = sources[s.pick % sources.size()];
  } else {
    // With no source, the first other server in kServers is used anyway, so the call is still made
    // and its answer recorded.
    for (const std::string& other : kServers)
      if (other != s.server) {
        from = other;
        break;
      }
  }
  const std::string op = s.kind == Kind::transfer ? "transfer_file" : "copy_file";
  const std::string r = call(op, op + " " + path + " " + from + " " + s.server, [&] {
    if (s.kind == Kind::transfer)
      ui->transfer_file(root, path.c_str(), from.c_str(), s.server.c_str());
    else
      ui->copy_file(root, path.c_str(), from.c_str(), s.server.c_str());
  });
  said = op + " " + path + " " + from + " -> " + s.server + ": " + r;
  if (r != "ok") return;
  // copied runs before started. In the other order it would drop the transfer just started,
  // because its target is s.server.
  transfers_.copied(name, s.server);
  if (s.kind == Kind::transfer) transfers_.started({name, from, s.server});
}

void World::remove_copy(const Step& s, std::string& said) {
  const std::string name = movie_name(s.movie);
  const auto copies = copies_of(name);
  if (!copies || copies->empty()) {
    said = "no copy listed: nothing to remove";
    return;
  }
  // pick picks among the copies as sorted by copies_of.
  const Copy chosen = (*copies)[s.pick % copies->size()];
  // The copy is removed only if a complete one stays on another server.
  const bool kept = std::any_of(copies->begin(), copies->end(), [&](const Copy& c) {
    return c.complete && c.server != chosen.server;
  });
  if (!kept) {
    said = "the copy " + chosen.file + " on " + chosen.server +
           " is the last complete one: the user keeps it";
    return;
  }
  // A transfer of it that is still running may remove the copy kept.
  if (transfers_.movies().count(name)) exempt(name, "a copy was removed while a transfer of it ran");
  const std::string path = "/" + chosen.file;
  said = "remove_file_from " + path + " " + chosen.server + ": " +
         call("remove_file_from", "remove_file_from " + path + " " + chosen.server,
              [&] { ui->remove_file_from(root, path.c_str(), chosen.server.c_str()); });
}

void World::registration(const Step& s, std::string& said) {
  const bool archive = is_archive(s.server);
  said = call(archive ? "register_AS" : "register_VFS", "register " + s.server, [&] {
    if (archive)
      ui->register_AS(root, gateway_of(s.server), s.server.c_str());
    else
      ui->register_VFS(root, gateway_of(s.server), s.server.c_str(), 0);
  });
  // Refreshed from the catalogue whatever the answer, so place_file sees what is really
  // registered.
  registered_ = registered_now();
}

void World::unregistration(const Step& s, std::string& said) {
  // Unregistering forgets the work owed on the server, and the files it
  // holds stay there: so only a server nothing runs or is owed on, whose
  // files are then its own.
  settle("the wait before unregistering " + s.server);
  // Polls up to 60 s for no open work naming the server between spaces.
  const bool quiet = bed::eventually([&] {
    for (const std::string& w : open_work())
      if (w.find(" " + s.server + " ") != std::string::npos) return false;
    return true;
  }, 60s);
  if (!quiet) said = "(work on it is still owed) ";
  // The files are read before the unregister, so they can be recorded as foreign if it succeeds.
  const auto files = files_on(s.server);
  for (auto& [name, m] : record.movies) {
    if (m.removed) continue;
    const auto copies = copies_of(name);
    if (!copies) continue;
    const bool there = std::any_of(copies->begin(), copies->end(),
                                   [&](const Copy& c) { return c.server == s.server; });
    const bool elsewhere = std::any_of(copies->begin(), copies->end(), [&](const Copy& c) {
      return c.complete && c.server != s.server;
    });
    // A movie listed on this server with no complete copy elsewhere loses its copies' record here
    // and is exempted.
    if (there && !elsewhere) exempt(name, "its copies were on " + s.server + ", unregistered");
  }
  const bool archive = is_archive(s.server);
  const std::string r = call(archive ? "unregister_AS" : "unregister_VFS", "unregister " + s.server, [&] {
    if (archive)
      ui->unregister_AS(root, s.server.c_str());
    else
      ui->unregister_VFS(root, s.server.c_str());
  });
  said += r;
  if (r == "ok")
    for (const auto& [file, bytes] : files) record.foreign[s.server][file] = bytes;
  registered_ = registered_now();
}

void World::run(const Step& s, const std::string& label) {
  std::printf("%s [%.1f s] %s\n", label.c_str(), seconds_since(began_), text(s).c_str());
  std::fflush(stdout);
  std::string said;
  const std::string name = movie_name(s.movie), path = "/" + name;
  switch (s.kind) {
    case Kind::insert: insert(s, said); break;
    case Kind::copy:
    case Kind::transfer: copy(s, said); break;
    case Kind::remove_copy: remove_copy(s, said); break;
    case Kind::remove_movie: {
      int copies = 0;
      // The copy count, 0 when the look fails, goes to call_bound for remove_movie's bound.
      if (auto c = copies_of(name)) copies = static_cast<int>(c->size());
      said = call("remove_movie", "remove_movie " + path,
                  [&] { ui->remove_movie(root, path.c_str()); }, copies);
      if (said == "ok") {
        record.movies[name].removed = true;
        transfers_.removed(name);
      }
      break;
    }
    case Kind::register_server: registration(s, said); break;
    case Kind::unregister_server: unregistration(s, said); break;
    case Kind::place_file:
      // registered_ is the list from the last registration step, or empty before any.
      if (registered_.count(s.server)) {
        said = s.server + " is registered: nothing placed";
      } else {
        const std::string bytes = bed::random_bytes(s.size, s.seed);
        put_file(s.server, s.file, bytes);
        record.foreign[s.server][s.file] = bytes;
      }
      break;
    case Kind::settle:
      settle("a settle step");
      join_senders();
      break;
    case Kind::kill_server: {
      // The log's length is taken before the pause, so the window also holds calls made during it.
      const std::size_t first = lines_of(cm.log());
      std::this_thread::sleep_for(std::chrono::milliseconds(s.pause_ms));  // the moment, not a wait
      server.kill();
      // Output, errors and journal of the killed process are saved before the new start replaces
      // them.
      earlier_out_ += server.process().out() + "\n---- killed (-9) ----\n";
      earlier_err_ += server.process().err();
      journals_ += bed::read_file(server.path("filegate_save.conf.journal"));
      close_kill_window(first);
      // The order matters. Senders end first, then the gateways' transfers, then the new start, as
      // wait_for_transfers_to_end needs.
      for (auto& sender : senders_) sender->give_up = true;
      join_senders();
      wait_for_transfers_to_end();
      start_server();
      break;
    }
    case Kind::gateway_down: {
      const std::size_t first = lines_of(cm.log());
      earlier_gateway_out_[s.server] += gateway_process(s.server).out() + "\n---- killed (-9) ----\n";
      if (s.server == "A1") vault1.process().stop(SIGKILL);
      else if (s.server == "A2") vault2.process().stop(SIGKILL);
      else (s.server == "V1" ? video1 : video2).process().stop(SIGKILL);
      // A window is closed only when a video gateway is killed.
      if (!is_archive(s.server)) close_kill_window(first);
      break;
    }
    case Kind::gateway_up: gateway_up(s.server); break;
    case Kind::archive_down:
      if (s.server == "A1") arch1.stop();
      else arch2.stop();
      break;
    case Kind::archive_up: archive_up(s.server); break;
    case Kind::cm_late:
    case Kind::cm_refused: {
      // An empty server makes the rule hold for every host. With kCallTimeout 10, the late rule
      // reads "delay <host>/proc=12000:1".
      const std::string host = s.server.empty() ? "" : host_of(s.server) + "/";
      write_rule(s.kind == Kind::cm_late
                     ? "delay " + host + s.proc + "=" + std::to_string(kCallTimeout * 1000 + 2000) + ":1"
                     : "fail " + host + s.proc + "=1:1");
      break;
    }
  }
  if (!said.empty()) std::printf("    %s\n", said.c_str());
  std::fflush(stdout);
  // Each step ends with a look, so a movie complete at any time counts as was_complete.
  look_at_movies();
}

Seen World::finish() {
  std::printf("the end: every fault taken back, the copies ended, the owed work done\n");
  // Rules are cleared and unknown sessions ended before gateways and archives come back and the
  // copies settle.
  write_rule("clear");
  end_unknown_sessions();
  for (const std::string& s : kServers) gateway_up(s);
  for (const char* s : {"A1", "A2"}) archive_up(s);
  settle("the end of the steps");
  join_senders();
  look_at_movies();
  // Up to 60 s for the owed work. What is still owed is then printed.
  if (!bed::eventually([&] { return open_work().empty(); }, 60s))
    for (const std::string& w : open_work()) std::printf("    (still owed: %s)\n", w.c_str());
  std::printf("the end: owed work done after %.1f s\n", seconds_since(began_));
  // The start after an orderly stop finishes what is left.
  earlier_out_ += server.process().out() + "\n---- stopped (SIGTERM) ----\n";
  earlier_err_ += server.process().err();
  const int status = server.stop();
  // A non-zero exit status of the orderly stop is recorded as a fault.
  if (status != 0)
    record.faults.push_back("koru_server's orderly stop exited " + std::to_string(status));
  start_server();
  // What the start carries out, and nothing more, may still be under way.
  Seen seen;
  // Polls up to 60 s until no listed file is incomplete, no session is open and no work is owed.
  // seen keeps the last look even on time-out.
  bed::eventually([&] {
    seen = see();
    const bool written = std::any_of(seen.listed.begin(), seen.listed.end(), [](const auto& l) {
      return std::any_of(l.second.begin(), l.second.end(), [](const auto& f) { return !f.second; });
    });
    const bool open = std::any_of(seen.sessions.begin(), seen.sessions.end(),
                                  [](const auto& h) { return !h.second.empty(); });
    return !written && !open && seen.open_work.empty();
  }, 60s);
  std::printf("the end, checked after %.1f s\n", seconds_since(began_));
  return seen;
}

std::string World::write_outputs() {
  const std::string dir = bed::make_temp_dir("random-outputs");
  // koru_server's output holds every run, ended ones first, then its standard error.
  bed::write_file(dir + "/koru_server.out",
                  earlier_out_ + server.process().out() + "\n---- standard error ----\n" +
                      earlier_err_ + server.process().err());
  for (const std::string& s : kServers) {
    bed::Process& p = gateway_process(s);
    // Each gateway's file holds its killed runs' output, then the current process's output and
    // errors.
    bed::write_file(dir + "/" + gateway_of(s) + ".out", earlier_gateway_out_[s] + p.out() + p.err());
  }
  bed::write_file(dir + "/cm.log", cm.log());
  std::string ftp;
  for (const std::string& c : arch2.commands()) ftp += c + "\n";
  bed::write_file(dir + "/A2.commands", ftp);
  ftp.clear();
  for (const std::string& c : arch1.commands()) ftp += c + "\n";
  bed::write_file(dir + "/A1.commands", ftp);
  bed::write_file(dir + "/cm.out", cm.process().out() + cm.process().err());
  return dir;
}

}  // namespace rnd
