// copy_job.cpp -- what every stage of a copy asks of its job: its servers and
// records found again by serial number under the lock, and the small checks
// the transfers make before they start.
#include "copy_job.h"

using namespace copy_steps;

namespace copy_life {

// The labels of a client's creation in a copy with two gateways.
Labels two_gateway_labels(const std::string& user_label) {
  Labels l = labelled(user_label);
  l.system = "Exception during :VFS|AS create_client: ";
  return l;
}

// Under the lock: the server of that registration, while it is registered
// (a server registered later under its name is another one).
StorageServer* server_again(ServerState& st, ServerKind kind, std::uint64_t serial) {
  return st.catalogue.servers.find_by_serial(kind, serial);
}

StorageServer* target_again(Job& j) { return server_again(*j.st, j.target_kind, j.target_server); }

StoredFile* source_again(Job& j) {
  StorageServer* s = server_again(*j.st, j.source_kind, j.source_server);
  return s ? s->find_serial(j.source_file) : nullptr;
}

// Under the lock: the target's registration once it has left the registry
// (kept empty among the retired servers), or null.
StorageServer* target_left(Job& j) {
  for (const auto& s : j.st->catalogue.retired)
    if (s->kind == j.target_kind && s->serial == j.target_server) return s.get();
  return nullptr;
}

// The transfer into the target starts: busy, unless it is not idle (an
// invalid server stays invalid).
void mark_busy(Job& j) {
  LockHold hold(j.st->lock);
  StorageServer* t = target_again(j);
  if (t && t->status == server_status::idle) t->status = server_status::busy;
}

// The source record is still there (it may have been removed meanwhile).
bool source_present(Job& j, const char* missing) {
  LockHold hold(j.st->lock);
  if (source_again(j)) return true;
  fail(j, missing);
  return false;
}

bool target_usable(Job& j) {
  LockHold hold(j.st->lock);
  StorageServer* t = target_again(j);
  return t && t->status != server_status::invalid;
}

void step_failed(Job& j, const std::string& otherwise) {
  const std::string line = take_failure();
  if (j.cause.empty()) j.cause = line.empty() ? otherwise : line;
}

void fail(Job& j, const std::string& line) {
  trace(line);
  failed_because(j, line);
}

void failed_because(Job& j, const std::string& cause) {
  take_failure();  // an earlier step's failure is not this one's cause
  if (j.cause.empty()) j.cause = cause;
}

}  // namespace copy_life
