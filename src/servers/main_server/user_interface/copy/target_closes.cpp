// target_closes.cpp -- ending a failed copy's session and giving back its
// client objects, on the copy's path and before its deletion.
#include "target_closes.h"

#include "broker.h"
#include "session_proof.h"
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

// The content manager's status of a handle: what it shows, or the status it
// refused with (kNoSuchSession: it holds none), or no answer at all.
struct Status {
  bool answered = false;
  long refused = 0;
  session_proof::Shown shown;
};

Status status_of(VideoClient& client, const vfs_CMSessionHandle& handle) {
  const Labels labels = labelled("cmSessionStat");
  Status out;
  try {
    vfs_CMSessionStatus_var st;
    client->cmSessionStat(handle, st.out());
    out.answered = true;
    out.shown = {st->name.in(), static_cast<std::uint32_t>(st->port), st->flag};
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    trace(labels.user(static_cast<long>(e.code), e.reason.in()));
    out.answered = true;
    out.refused = e.code;
  } catch (const CORBA::Exception& e) {
    trace(labels.system + exception_text(e));
  }
  return out;
}

// Aborts each session the list shows on title whose status shows it
// writing title: the one the copy's gateway or its unanswered create made,
// since a title being written takes no second writer. A session that reads
// it is another reader's, and stays open. True when none that may be the
// copy's is left.
bool end_sessions_on(VideoClient& client, const vfs_CMSessionList& sessions,
                     const std::string& title, bool earlier_run) {
  bool all = true;
  for (CORBA::ULong k = 0; k < sessions.val.length(); ++k) {
    if (title != sessions.val[k].name.in()) continue;
    const Status st = status_of(client, sessions.val[k].handle);
    if (st.answered && st.refused == kNoSuchSession) continue;  // ended meanwhile
    if (!st.answered || st.refused) {
      all = false;  // it may be the copy's: asked again at the next try
      continue;
    }
    if (!session_proof::writes(st.shown, title)) continue;
    trace(earlier_run ? "cmSessionAbort: a session left open on " + title + " when the server stopped"
                      : "cmSessionAbort: a session of a failed upload left open on " + title);
    all = end_session(client, sessions.val[k].handle) && all;
  }
  return all;
}

// The names of a kept session, for its lines: whose it is, where.
struct Kept {
  std::string file, server, gateway;
  bool read;     // a copy's source: closed, not aborted
  bool quiet{};  // the copy's own path, whose trace has no line for the end
};

// Ends one kept session where the content manager's status of its handle
// still shows what the copy was given; true when it is done with: ended,
// or not proven the copy's (left open, with a line naming it). On the
// copy's own path (quiet) a status not had leaves it owed.
bool end_kept(VideoClient& client, const Kept& k, const Close& c) {
  const std::string whose = k.read ? "the session a copy opened on " + k.file
                                   : "the session of a failed copy on " + k.file;
  if (held_by_a_copy(k.gateway, c.token)) {
    trace(whose + " is not open any more: a running copy holds its handle now");
    return true;
  }
  const Status st = status_of(client, handle_of(c));
  if (st.answered && st.refused == kNoSuchSession) {
    trace(whose + " is not open any more: " + k.server + " holds no such session");
    return true;
  }
  const std::string leaving = "Not ending the session " +
                              session_proof::handle_text(c.token) + " on " + k.file + " on " +
                              k.server + ": ";
  if (!st.answered || st.refused) {
    if (k.quiet) return false;
    trace(leaving + k.server + " did not show its status, so it is not proven the copy's");
    return true;
  }
  const std::string why = session_proof::not_the_copys(
      st.shown, {k.file, c.port,
                 k.read ? session_proof::Direction::read : session_proof::Direction::write});
  if (!why.empty()) {
    trace(leaving + why + ", so it is not proven the copy's");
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

Close session_close(const vfs_CMSessionHandle& handle, std::uint32_t port) {
  return Close{Close::session,
               std::string(reinterpret_cast<const char*>(handle.handle), kHandleBytes), 0, port};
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
  key_ = held_key(gateway, session_close(handle, 0).token);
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
  // Whether such a session was ended is known only from the answer to the
  // title's removal, which is tried whatever the list found.
  if (owed.open_sessions) {
    const std::optional<vfs_CMSessionList_var> sessions = listed_sessions(client);
    if (sessions && end_sessions_on(client, sessions->in(), d.file, d.earlier_run))
      owed.open_sessions = false;
  }
  closes.erase(std::remove_if(closes.begin(), closes.end(),
                              [&](const Close& c) {
                                return c.what == Close::session &&
                                       end_kept(client, {d.file, d.server, d.reference, d.keeps_file},
                                                c);
                              }),
               closes.end());
  const bool sessions_ended = std::none_of(closes.begin(), closes.end(), [](const Close& c) {
    return c.what == Close::session;
  });
  give_back_all(client, owed, d.server);
  return sessions_ended;
}

bool end_shown(VideoClient& client, const vfs_CMSessionHandle& handle, std::uint32_t port,
               const std::string& title, const std::string& server, const std::string& gateway) {
  return end_kept(client, {title, server, gateway, false, true}, session_close(handle, port));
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
