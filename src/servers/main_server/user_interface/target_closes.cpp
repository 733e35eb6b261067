// target_closes.cpp -- ending a failed copy's session and giving back its
// client objects, on the copy's path and before its deletion.
#include "target_closes.h"

#include "broker.h"
#include "trace.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

using namespace copy_steps;

namespace target_closes {

namespace {

// The content manager's answer for a session it does not hold.
constexpr long kNoSuchSession = vfs_CMSTATUS_NO_SUCH_SESSION;

// Gives back one owed client object through via's gateway; true when that
// is done with (its gateway answered, or its reference cannot be read, so
// that nothing will ever give it back).
template <typename Entry>
bool give_back_owed(GatewayClient<Entry>& via, const Close& c, const std::string& server) {
  using Client = typename GatewayClient<Entry>::Client;
  CORBA::Object_var object;
  try {
    object = broker::orb()->string_to_object(c.token.c_str());
  } catch (const CORBA::Exception& e) {
    trace("Can't read the client object of a failed copy on " + server + " (" +
          exception_text(e) + "): it is given up");
    return true;
  }
  typename Client::_var_type client = Client::_unchecked_narrow(object.in());
  trace(std::string("close ") + GatewayKind<Entry>::word + " proxy client of a failed copy");
  return gateway_answered([&] { via.entry->close_client(client.in()); });
}

template <typename Entry>
void give_back_all(GatewayClient<Entry>& via, OwedCloses& owed, const std::string& server) {
  auto& closes = owed.closes;
  closes.erase(std::remove_if(closes.begin(), closes.end(),
                              [&](const Close& c) {
                                return c.what == Close::client && give_back_owed(via, c, server);
                              }),
               closes.end());
}

// The sessions the content manager lists, or none when it can't be asked.
std::optional<vfs_CMSessionList_var> listed_sessions(VideoClient& client) {
  vfs_CMSessionList_var sessions;
  if (!run(labelled("cmSessionList"), [&] { client->cmSessionList(sessions.out()); }))
    return std::nullopt;
  return sessions;
}

// Aborts every session the list shows on title; true when each is ended.
bool end_sessions_on(VideoClient& client, const vfs_CMSessionList& sessions,
                     const std::string& title, bool earlier_run) {
  bool all = true;
  for (CORBA::ULong k = 0; k < sessions.val.length(); ++k) {
    if (title != sessions.val[k].name.in()) continue;
    trace(earlier_run ? "cmSessionAbort: a session left open on " + title + " when the server stopped"
                      : "cmSessionAbort: a session of a failed upload left open on " + title);
    all = end_session(client, sessions.val[k].handle) && all;
  }
  return all;
}

// Whether the list shows that handle on title.
bool shows(const vfs_CMSessionList& sessions, const std::string& handle, const std::string& title) {
  for (CORBA::ULong k = 0; k < sessions.val.length(); ++k)
    if (title == sessions.val[k].name.in() &&
        std::memcmp(sessions.val[k].handle.handle, handle.data(),
                    std::min(handle.size(), kHandleBytes)) == 0)
      return true;
  return false;
}

// The names of a kept session, for its lines: whose it is, where.
struct Kept {
  std::string file, server, gateway;
  bool read;     // a copy's source: closed, not aborted
  bool quiet{};  // the copy's own path, whose trace has no line for the end
};

// Ends one kept session, as the list shows it; true when it is done with:
// ended, or not that copy's session any more.
bool end_kept(VideoClient& client, const vfs_CMSessionList& sessions, const Kept& k,
              const Close& c) {
  const std::string whose = k.read ? "the session a copy opened on " + k.file
                                   : "the session of a failed copy on " + k.file;
  if (held_by_a_copy(k.gateway, c.token)) {
    trace(whose + " is not open any more: a running copy holds its handle now");
    return true;
  }
  if (!shows(sessions, c.token, k.file)) {
    trace(whose + " is not open any more: " + k.server + " lists no such session on it");
    return true;
  }
  if (k.read) {
    trace("cmClose: " + whose);
    return close_session(client, handle_of(c));
  }
  if (!k.quiet) trace("cmSessionAbort: " + whose);
  return end_session(client, handle_of(c));
}

// Ends a session through one of the two calls; true when it is ended.
bool ended_by(const std::string& step, const std::function<void()>& call) {
  const Labels labels = labelled(step);
  try {
    call();
    return true;
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    trace(labels.user(static_cast<long>(e.code), e.reason.in()));
    return e.code == kNoSuchSession;
  } catch (const CORBA::Exception& e) {
    trace(labels.system + exception_text(e));
    return false;
  }
}

std::mutex held_mutex;
std::multiset<std::string> held;  // gateway name, a tab, the handle's bytes

std::string held_key(const std::string& gateway, const std::string& handle) {
  return gateway + "\t" + handle;
}

}  // namespace

Close session_close(const vfs_CMSessionHandle& handle) {
  return Close{Close::session,
               std::string(reinterpret_cast<const char*>(handle.handle), kHandleBytes), 0};
}

vfs_CMSessionHandle handle_of(const Close& c) {
  vfs_CMSessionHandle h{};
  std::memcpy(h.handle, c.token.data(), std::min(c.token.size(), kHandleBytes));
  return h;
}

bool end_session(VideoClient& client, const vfs_CMSessionHandle& handle) {
  return ended_by("cmSessionAbort", [&] { client->cmSessionAbort(handle); });
}

bool close_session(VideoClient& client, const vfs_CMSessionHandle& handle) {
  return ended_by("cmClose", [&] { client->cmClose(handle); });
}

void HeldSession::hold(const std::string& gateway, const vfs_CMSessionHandle& handle) {
  release();
  key_ = held_key(gateway, session_close(handle).token);
  std::lock_guard<std::mutex> g(held_mutex);
  held.insert(key_);
}

void HeldSession::release() {
  if (key_.empty()) return;
  {
    std::lock_guard<std::mutex> g(held_mutex);
    auto it = held.find(key_);
    if (it != held.end()) held.erase(it);
  }
  key_.clear();
}

bool held_by_a_copy(const std::string& gateway, const std::string& handle) {
  std::lock_guard<std::mutex> g(held_mutex);
  return held.count(held_key(gateway, handle)) > 0;
}

bool gateway_answered(const std::function<void()>& call) {
  const Labels labels = labelled("close_client");
  try {
    call();
    return true;
  } catch (const AS_proxy::AS_proxy_exception& e) {
    trace(labels.user(e.code, e.reason.in()));
    return true;
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    trace(labels.user(static_cast<long>(e.code), e.reason.in()));
    return true;
  } catch (const CORBA::OBJECT_NOT_EXIST& e) {
    // A gateway that no longer has the object asked holds none of its
    // client objects either.
    trace(labels.system + exception_text(e));
    return true;
  } catch (const CORBA::Exception& e) {
    trace(labels.system + exception_text(e));
    return false;
  }
}

std::string reference_of(CORBA::Object_ptr object) {
  CORBA::String_var text = broker::orb()->object_to_string(object);
  return text.in();
}

bool carry_out(VideoClient& client, Deletion& d) {
  OwedCloses& owed = d.before;
  auto& closes = owed.closes;
  const bool kept = std::any_of(closes.begin(), closes.end(),
                                [](const Close& c) { return c.what == Close::session; });
  std::optional<vfs_CMSessionList_var> sessions;
  if (owed.open_sessions || kept) sessions = listed_sessions(client);
  // Whether such a session was ended is known only from the answer to the
  // title's removal, which is tried whatever the list found.
  if (owed.open_sessions && sessions && end_sessions_on(client, sessions->in(), d.file, d.earlier_run))
    owed.open_sessions = false;
  // Without the list, a kept handle may still be the copy's: it stays owed.
  if (sessions)
    closes.erase(std::remove_if(closes.begin(), closes.end(),
                                [&](const Close& c) {
                                  return c.what == Close::session &&
                                         end_kept(client, sessions->in(),
                                                  {d.file, d.server, d.reference, d.keeps_file}, c);
                                }),
                 closes.end());
  const bool sessions_ended = std::none_of(closes.begin(), closes.end(), [](const Close& c) {
    return c.what == Close::session;
  });
  give_back_all(client, owed, d.server);
  return sessions_ended;
}

bool end_listed(VideoClient& client, const vfs_CMSessionHandle& handle, const std::string& title,
                const std::string& server, const std::string& gateway) {
  const std::optional<vfs_CMSessionList_var> sessions = listed_sessions(client);
  return sessions && end_kept(client, sessions->in(), {title, server, gateway, false, true},
                              session_close(handle));
}

void carry_out(ArchiveClient& client, Deletion& d) { give_back_all(client, d.before, d.server); }

}  // namespace target_closes

namespace copy_steps {

namespace {

std::mutex lost_mutex;
LostClient lost_sink;

template <typename Entry>
void give_back_made_late(typename Entry::_ptr_type entry,
                         typename GatewayKind<Entry>::Client::_ptr_type client,
                         const std::shared_ptr<Gateway>& g) {
  trace(std::string("close ") + GatewayKind<Entry>::word +
        " proxy client made after its call timed out");
  const std::string reference = target_closes::reference_of(client);
  if (!target_closes::gateway_answered([&] { entry->close_client(client); }))
    lost_client(g, reference);
}

}  // namespace

void give_back_late(AS_proxy_ptr entry, AS_proxy_client_ptr client,
                    const std::shared_ptr<Gateway>& g) {
  give_back_made_late<AS_proxy>(entry, client, g);
}

void give_back_late(VFS_proxy_ptr entry, VFS_proxy_client_ptr client,
                    const std::shared_ptr<Gateway>& g) {
  give_back_made_late<VFS_proxy>(entry, client, g);
}

void set_lost_clients(LostClient sink) {
  std::lock_guard<std::mutex> g(lost_mutex);
  lost_sink = std::move(sink);
}

void lost_client(const std::shared_ptr<Gateway>& g, const std::string& ref) {
  LostClient sink;
  {
    std::lock_guard<std::mutex> lock(lost_mutex);
    sink = lost_sink;
  }
  if (sink)
    sink(g, ref);
  else
    trace("A client object its gateway did not take back is left to it");
}

}  // namespace copy_steps
