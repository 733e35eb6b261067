// owed_clients.cpp -- client objects owed back to their gateways.
#include "owed_clients.h"

#include "remote_work.h"
#include "trace.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {

// A give-back kept until a registered server has its gateway; the weak pointer makes a gateway
// dropped meanwhile come back null instead of keeping it alive.
struct Waiting {
  std::weak_ptr<Gateway> gateway;
  std::string ref;
};

// Guards the waiting list; it is never taken while st.lock is held, nor st.lock while it is.
std::mutex waiting_mutex;
std::vector<Waiting>& waiting() {
  static std::vector<Waiting> all;
  return all;
}

// Under the lock: the registered server whose gateway g is, or null.
const StorageServer* server_of(ServerState& st, const std::shared_ptr<Gateway>& g) {
  if (!g) return nullptr;
  for (const auto* list : {&st.catalogue.servers.archives, &st.catalogue.servers.videos})
    for (const auto& server : *list)
      if (server->gateway == g) return server.get();
  return nullptr;
}

// Under the lock, inside a hold: ref's give-back owed on s.
void owe_on(ServerState& st, const StorageServer& s, const std::string& ref) {
  // An empty file name with keeps_file set: the deletion only closes what before lists, here the
  // one client object (port 0), and never asks for a file.
  Deletion d = deletion_on(s, "");
  d.keeps_file = true;
  d.before.closes.push_back(Close{Close::client, ref, 0});
  st.catalogue.remote_work.push(st.lock, std::move(d));
}

}  // namespace

void owe_client_give_back(ServerState& st, const std::shared_ptr<Gateway>& g,
                          const std::string& ref) {
  {
    LockHold hold(st.lock);
    // Returns from inside the hold; otherwise the hold ends before the waiting lock is taken.
    if (const StorageServer* s = server_of(st, g)) return owe_on(st, *s, ref);
  }
  // A null gateway can never match a server later, so it is not kept.
  if (!g) {
    trace("A client object of a gateway that no registered server has now is left to it");
    return;
  }
  std::lock_guard<std::mutex> w(waiting_mutex);
  waiting().push_back({g, ref});
}

void owe_waiting_clients(ServerState& st) {
  std::vector<Waiting> kept;
  {
    std::lock_guard<std::mutex> w(waiting_mutex);
    // Takes the whole list out so the server lock is taken without the waiting lock; entries added
    // meanwhile go into the emptied list.
    kept.swap(waiting());
  }
  if (kept.empty()) return;
  std::vector<Waiting> still;
  {
    LockHold hold(st.lock);
    for (Waiting& k : kept) {
      const std::shared_ptr<Gateway> g = k.gateway.lock();
      if (!g) {
        trace("A client object of a gateway that no registered server has now is left to it");
      } else if (const StorageServer* s = server_of(st, g)) {
        owe_on(st, *s, k.ref);
      } else {
        still.push_back(std::move(k));
      }
    }
  }
  std::lock_guard<std::mutex> w(waiting_mutex);
  // Those still unmatched go back after any added meanwhile.
  for (Waiting& k : still) waiting().push_back(std::move(k));
}
