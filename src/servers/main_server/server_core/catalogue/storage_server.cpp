// storage_server.cpp -- server records and registries.
#include "storage_server.h"

#include <atomic>

// Starts at 1, and fetch_add gives each call a distinct value even from several threads, so no
// server record gets serial 0.
std::uint64_t new_server_serial() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

// Only idle, not_attached and busy pass through; any other value, such as 5 (busy with
// not_attached), reads as invalid.
int reported_status(int status) {
  return status == server_status::idle || status == server_status::not_attached || status == server_status::busy
             ? status
             : server_status::invalid;
}

// The unsigned casts keep the low 32 bits by wrapping: 5000000000 MB reports as 705032704, and
// 3000000000 wraps to -1294967296 in 32 signed bits.
std::int32_t reported_capacity(std::int64_t megabytes) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(megabytes)));
}

// The product is taken in 64 bits, so a large high word does not overflow: high 1 and low -1 give
// 4294967296 + 4294967295 = 8589934591.
std::int64_t joined_free_space(std::int32_t high, std::int32_t low) {
  return static_cast<std::int64_t>(high) * 4294967296LL + static_cast<std::uint32_t>(low);
}

// Zero leaves the server as it is; otherwise the total is cut down and the current capacity is
// clamped to it, so total 1000, current 800 and maximum 600 give 600 and 600.
bool apply_maximum(std::int64_t maximum, StorageServer& server) {
  if (maximum == 0) return true;
  if (maximum > server.total_capacity) return false;
  server.total_capacity = maximum;
  if (server.current_capacity > maximum) server.current_capacity = maximum;
  return true;
}

// Linear walk in registration order, so the earliest registered server of that name wins.
StorageServer* ServerRegistry::find(ServerKind kind, const std::string& name) const {
  for (const auto& s : list(kind))
    if (s->name == name) return s.get();
  return nullptr;
}

StorageServer* ServerRegistry::find_by_serial(ServerKind kind, std::uint64_t serial) const {
  for (const auto& s : list(kind))
    if (s->serial == serial) return s.get();
  return nullptr;
}

// Erasing keeps the order of the servers left; the caller owns the record returned.
std::unique_ptr<StorageServer> ServerRegistry::take(ServerKind kind, const std::string& name) {
  auto& l = list(kind);
  for (auto it = l.begin(); it != l.end(); ++it)
    if ((*it)->name == name) {
      auto out = std::move(*it);
      l.erase(it);
      return out;
    }
  return nullptr;
}

StorageServer* ServerRegistry::find_any(const std::string& name) const {
  if (StorageServer* s = find(ServerKind::archive, name)) return s;
  return find(ServerKind::video, name);
}

// Both indexes point at the record the list owns; appending to the list and to the name's entry
// together keeps each name's entry in list order.
StoredFile* StorageServer::add_file(std::unique_ptr<StoredFile> f) {
  f->server = this;
  if (kind == ServerKind::video) f->on_video = true;
  by_name_[f->name].push_back(f.get());
  by_serial_[f->serial] = f.get();
  files.push_back(std::move(f));
  return files.back().get();
}

namespace {

// Takes f out of the records listed under its name.
void unindex(std::unordered_map<std::string, std::vector<StoredFile*>>& by_name,
             const StoredFile* f) {
  auto named = by_name.find(f->name);
  if (named == by_name.end()) return;
  auto& same = named->second;
  for (auto at = same.begin(); at != same.end(); ++at)
    if (*at == f) {
      same.erase(at);
      break;
    }
  if (same.empty()) by_name.erase(named);
}

}  // namespace

void StorageServer::rename_file(StoredFile* f, const std::string& new_name) {
  if (f->server != this || find_serial(f->serial) != f) return;
  unindex(by_name_, f);
  f->name = new_name;
  // In list order among the records of that name, as add_file keeps them.
  auto& same = by_name_[new_name];
  // Counts the records of the new name that are listed before f: with files A(x), f, B(x), A moves
  // it past one entry, so f lands between A and B.
  auto at = same.begin();
  for (const auto& listed : files) {
    if (listed.get() == f) break;
    if (at != same.end() && *at == listed.get()) ++at;
  }
  same.insert(at, f);
}

std::unique_ptr<StoredFile> StorageServer::take_file(const StoredFile* f) {
  for (auto it = files.begin(); it != files.end(); ++it)
    if (it->get() == f) {
      unindex(by_name_, f);
      by_serial_.erase(f->serial);
      auto out = std::move(*it);
      files.erase(it);
      out->server = nullptr;
      return out;
    }
  return nullptr;
}

StoredFile* StorageServer::find_file(const std::string& file_name) const {
  auto it = by_name_.find(file_name);
  return it == by_name_.end() || it->second.empty() ? nullptr : it->second.front();
}

void StorageServer::clear_files() {
  files.clear();
  by_name_.clear();
  by_serial_.clear();
}

StoredFile* StorageServer::find_serial(std::uint64_t file_serial) const {
  auto it = by_serial_.find(file_serial);
  return it == by_serial_.end() ? nullptr : it->second;
}

// Total 1000 with copies of 300 and 500 returns 800 and leaves 200 current; lengths above the
// total make the current capacity negative.
std::int64_t StorageServer::calculate_capacity() {
  // 64-bit: a 32-bit sum would wrap past 2 TB of copies.
  std::int64_t sum = 0;
  for (const auto& f : files) sum += f->length;
  current_capacity = total_capacity - sum;
  return sum;
}
