// server_records.cpp -- storage-server records.
#include "server_records.h"

#include <limits>

// Records are one level deeper. Only a video server writes its two capacities after the name and
// reference lines, so read_server must be given the kind before it reads.
void write_server(SaveWriter& w, const StorageServer& s) {
  SaveWriter::Deeper deeper(w);
  w.line(s.name);
  w.line(s.reference);
  if (s.kind == ServerKind::video) {
    // Both capacities are written as long long, the type read_server reads them back as.
    w.value(static_cast<long long>(s.total_capacity));
    w.value(static_cast<long long>(s.current_capacity));
  }
}

bool read_server(SaveReader& r, StorageServer& s) {
  if (!r.text(s.name, "server name") || !r.text(s.reference, "server reference")) return false;
  if (s.kind == ServerKind::archive) return true;
  long long total = 0, current = 0;
  // The bounds span the whole long long range, so no capacity is rejected here for its size.
  constexpr long long lo = std::numeric_limits<long long>::min();
  constexpr long long hi = std::numeric_limits<long long>::max();
  if (!r.integer(total, lo, hi, "total capacity") ||
      !r.integer(current, lo, hi, "current capacity"))
    return false;
  // The fields are set only after both numbers are read, so a failed read leaves the capacities of
  // s as they were.
  s.total_capacity = total;
  s.current_capacity = current;
  return true;
}

void write_servers(SaveWriter& w, const ServerRegistry& reg, ServerKind kind) {
  for (const auto& s : reg.list(kind)) {
    write_server(w, *s);
    // The empty line closes each record.
    w.empty();
  }
}

bool read_servers(SaveReader& r, ServerRegistry& reg, ServerKind kind) {
  while (!r.at_section_end()) {
    auto s = std::make_unique<StorageServer>();
    // The kind must be set before read_server, which decides from it whether capacities follow.
    s->kind = kind;
    if (!read_server(r, *s)) return false;  // a record read in part is dropped
    // The registry takes ownership only of a record that was read whole.
    reg.list(kind).push_back(std::move(s));
  }
  // Reaching the section end still fails if the reader has recorded a failure.
  return !r.failed();
}
