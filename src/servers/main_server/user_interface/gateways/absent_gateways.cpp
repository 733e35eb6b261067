// absent_gateways.cpp -- the gateways asked again within the run.
#include "absent_gateways.h"

#include "gateway_binding.h"
#include "owed_clients.h"
#include "registered_gateways.h"
#include "trace.h"

#include <memory>
#include <vector>

namespace {

struct Asked {
  ServerKind kind;
  std::uint64_t serial;  // the registration, to find it again by
  std::shared_ptr<Gateway> gateway;
  bool awaiting;
};

bool to_ask(const StorageServer& s) {
  if (!s.gateway) return false;
  if (s.awaiting_gateway || !s.gateway->bound()) return true;
  return s.kind == ServerKind::video && s.gateway->video_address().empty();
}

}  // namespace

void ask_absent_gateways(ServerState& st) {
  // Client objects not given back while their servers were registered or
  // loaded are owed there now.
  owe_waiting_clients(st);
  std::vector<Asked> asked;
  {
    LockHold hold(st.lock);
    for (ServerKind kind : {ServerKind::video, ServerKind::archive})
      for (const auto& s : st.catalogue.servers.list(kind))
        if (to_ask(*s)) asked.push_back({kind, s->serial, s->gateway, s->awaiting_gateway});
  }
  if (asked.empty()) return;
  for (const Asked& a : asked) {
    // Found meanwhile by a retry of the work owed there, or now.
    if (!a.gateway->bound()) CORBA::Object_var found = a.gateway->look_up_again(nullptr, true);
    if (a.gateway->bound()) a.gateway->learn_video_address();
  }
  LockHold hold(st.lock);
  // An address learnt, a gateway first found: kept for the next start.
  save_registered_at_release(st);
  for (const Asked& a : asked) {
    if (!a.awaiting || !a.gateway->bound()) continue;
    StorageServer* s = st.catalogue.servers.find_by_serial(a.kind, a.serial);
    if (!s || !s->awaiting_gateway || s->gateway != a.gateway) continue;
    s->awaiting_gateway = false;
    if (s->status == server_status::invalid) s->status = server_status::idle;
    for (const auto& f : s->files) f->status &= ~copy_status::invalid;
    trace("The gateway " + s->reference + " of " + s->name +
          ", which did not answer at the start, answers: " + s->name + " is usable again");
    st.catalogue.remote_work.due_now(s->serial);
  }
}
