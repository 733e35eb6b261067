// storage_server.cpp -- server records and registries.
#include "storage_server.h"

// Only idle, not_attached and busy pass through unchanged; every other status is reported as
// server_status::invalid.
int reported_status(int status) {
  return status == server_status::idle || status == server_status::not_attached || status == server_status::busy
             ? status
             : server_status::invalid;
}

// Keeps only the low 32 bits of the megabyte count and reads them as signed, so values wrap:
// 4294967297 becomes 1, and 3000000000 becomes -1294967296.
std::int32_t reported_capacity(std::int64_t megabytes) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(megabytes)));
}

// Inverse of a high/low split: the low half is read as unsigned. For example, high 1 and low -1
// give 4294967296 + 4294967295 = 8589934591.
std::int64_t joined_free_space(std::int32_t high, std::int32_t low) {
  return static_cast<std::int64_t>(high) * 4294967296LL + static_cast<std::uint32_t>(low);
}

// A maximum of zero means no limit and changes nothing. A maximum above total_capacity is refused
// with false. Otherwise it lowers total_capacity and clamps current_capacity down to it.
bool apply_maximum(std::int64_t maximum, StorageServer& server) {
  if (maximum == 0) return true;
  if (maximum > server.total_capacity) return false;
  server.total_capacity = maximum;
  if (server.current_capacity > maximum) server.current_capacity = maximum;
  return true;
}

// Returns the first server of that kind with this name, or nullptr. The registry keeps ownership
// of the pointer.
StorageServer* ServerRegistry::find(ServerKind kind, const std::string& name) const {
  for (const auto& s : list(kind))
    if (s->name == name) return s.get();
  return nullptr;
}

// Removes the first server of that kind with this name and hands ownership to the caller. Returns
// nullptr when no server matches.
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
