// registered_gateways.cpp -- the registered gateways' file.
#include "registered_gateways.h"

#include "atomic_file.h"
#include "gateway_binding.h"
#include "state_files.h"
#include "trace.h"

#include <cstdint>
#include <mutex>

namespace {

// The heading format_registered writes first; parse_registered needs no special case for it, since
// its single field fails the five-field check.
constexpr char kHeading[] = "koru registered gateways 1";

// Every separator starts a new part and empty parts are kept: "a\t\tb" gives three parts, and a
// text ending in a newline gives a last empty line, which parse_registered then drops.
std::vector<std::string> split(std::string_view text, char by) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == by)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// The separator goes only between parts: {"a", "b"} joined by ',' gives "a,b".
std::string joined(const std::vector<std::string>& parts, char by) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : std::string(1, by)) + p;
  return out;
}

// The registries' gateways as they stand (under the lock).
std::vector<RegisteredGateway> registered_of(const ServerRegistry& servers) {
  // Only servers with a gateway are listed, video servers first and then archives, each kind in
  // the registry's order.
  std::vector<RegisteredGateway> out;
  for (ServerKind kind : {ServerKind::video, ServerKind::archive})
    for (const auto& s : servers.list(kind)) {
      if (!s->gateway) continue;
      RegisteredGateway r{kind, s->name, s->reference, s->gateway->registered_hosts(),
                          s->gateway->video_address()};
      // An entry with no registered hosts is left out; parse_registered would drop its line
      // anyway, since its hosts field would be empty.
      if (!r.hosts.empty()) out.push_back(std::move(r));
    }
  return out;
}

std::mutex write_mutex;
// formatted numbers each distinct text as it is queued; written is the highest number already put
// on disk.
std::uint64_t formatted = 0, written = 0;  // guarded by write_mutex
std::string last_formatted;                // the same

void write_file(const ServerState& st, const std::string& bytes, std::uint64_t number) {
  std::lock_guard<std::mutex> g(write_mutex);
  // If texts 2 and 3 are both deferred and 3 runs first, written becomes 3 and text 2 stops here.
  if (number <= written) return;  // a later state is on disk already
  written = number;
  atomic_file::Options o;
  o.mode = 0644;
  const auto r =
      atomic_file::rewrite_in(st.home.fd(), base_name(registered_file(st.paths)), bytes, o);
  // With last_formatted emptied, the next save's text no longer matches it, so the same bytes are
  // queued again instead of being skipped as unchanged.
  if (!r.ok()) last_formatted.clear();  // tried again at the next change or ask
  if (!r.ok())
    trace("Can't write " + registered_file(st.paths) + ": " + atomic_file::describe(r) +
          " (a start then checks a gateway against the one it loads)");
}

}  // namespace

std::string format_registered(const std::vector<RegisteredGateway>& all) {
  std::string out = std::string(kHeading) + "\n";
  for (const auto& r : all)
    out += std::string(r.kind == ServerKind::video ? "video" : "archive") + "\t" + r.name + "\t" +
           r.reference + "\t" + joined(r.hosts, ',') + "\t" + r.video_address + "\n";
  return out;
}

std::vector<RegisteredGateway> parse_registered(std::string_view text) {
  std::vector<RegisteredGateway> out;
  for (const std::string& line : split(text, '\n')) {
    const std::vector<std::string> f = split(line, '\t');
    // The reference (field 2) and the video address (field 4) may be empty; the name and the hosts
    // may not.
    if (f.size() != 5 || (f[0] != "video" && f[0] != "archive") || f[1].empty() || f[3].empty())
      continue;
    RegisteredGateway r{f[0] == "video" ? ServerKind::video : ServerKind::archive, f[1], f[2],
                        split(f[3], ','), f[4]};
    // A hosts field such as "a,,b" splits into an empty host, and its line is dropped.
    bool hosts_ok = true;
    for (const auto& h : r.hosts) hosts_ok = hosts_ok && !h.empty();
    if (hosts_ok) out.push_back(std::move(r));
  }
  return out;
}

const RegisteredGateway* find_registered(const std::vector<RegisteredGateway>& all,
                                         ServerKind kind, const std::string& name,
                                         const std::string& reference) {
  for (const auto& r : all)
    if (r.kind == kind && r.name == name && r.reference == reference) return &r;
  return nullptr;
}

std::string registered_file(const ServerPaths& paths) { return paths.save + ".gateways"; }

std::vector<RegisteredGateway> read_registered(const ServerState& st) {
  std::string text;
  switch (read_whole_file(st.home, base_name(registered_file(st.paths)), text)) {
    case FileRead::ok:
      return parse_registered(text);
    case FileRead::missing:
      return {};
    case FileRead::unreadable:
      break;
  }
  trace("Can't read " + registered_file(st.paths) +
        ": each gateway loaded stands for its server as it is found");
  return {};
}

void save_registered_at_release(ServerState& st) {
  // The same key object is used on every call.
  static const char key = 0;
  st.lock.at_release(&key, [&st] {
    // The text is built when the hold ends, from the registries as they stand then, not when this
    // is called.
    std::string bytes = format_registered(registered_of(st.catalogue.servers));
    std::uint64_t number;
    {
      // Comparing and numbering under one lock gives each distinct text its number in the order it
      // was formatted.
      std::lock_guard<std::mutex> g(write_mutex);
      if (bytes == last_formatted) return;  // nothing changed: no write
      last_formatted = bytes;
      number = ++formatted;
    }
    // The write is deferred with its number, so write_file can drop it once a later text has been
    // written.
    st.lock.defer([&st, bytes = std::move(bytes), number] { write_file(st, bytes, number); });
  });
}
