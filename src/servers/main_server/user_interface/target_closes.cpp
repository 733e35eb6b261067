// target_closes.cpp -- ending a failed copy's session and giving back its
// client objects, on the copy's path and before its deletion.
#include "target_closes.h"

#include "broker.h"
#include "trace.h"

#include <algorithm>
#include <cstring>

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

// Aborts every session the content manager lists on title; true when it
// listed them and each is ended.
bool end_sessions_on(VideoClient& client, const std::string& title, bool earlier_run) {
  vfs_CMSessionList_var sessions;
  if (!run(labelled("cmSessionList"), [&] { client->cmSessionList(sessions.out()); }))
    return false;
  bool all = true;
  for (CORBA::ULong k = 0; k < sessions->val.length(); ++k) {
    if (title != sessions->val[k].name.in()) continue;
    trace(earlier_run ? "cmSessionAbort: a session left open on " + title + " when the server stopped"
                      : "cmSessionAbort: a session of a failed upload left open on " + title);
    all = end_session(client, sessions->val[k].handle) && all;
  }
  return all;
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
  const Labels labels = labelled("cmSessionAbort");
  try {
    client->cmSessionAbort(handle);
    return true;
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    trace(labels.user(static_cast<long>(e.code), e.reason.in()));
    return e.code == kNoSuchSession;
  } catch (const CORBA::Exception& e) {
    trace(labels.system + exception_text(e));
    return false;
  }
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
  // Whether such a session was ended is known only from the answer to the
  // title's removal, which is tried whatever the list found.
  if (owed.open_sessions && end_sessions_on(client, d.file, d.earlier_run))
    owed.open_sessions = false;
  auto& closes = owed.closes;
  closes.erase(std::remove_if(closes.begin(), closes.end(),
                              [&](const Close& c) {
                                if (c.what != Close::session) return false;
                                trace("cmSessionAbort: the session of a failed copy on " + d.file);
                                return end_session(client, handle_of(c));
                              }),
               closes.end());
  const bool sessions_ended = std::none_of(closes.begin(), closes.end(), [](const Close& c) {
    return c.what == Close::session;
  });
  give_back_all(client, owed, d.server);
  return sessions_ended;
}

void carry_out(ArchiveClient& client, Deletion& d) { give_back_all(client, d.before, d.server); }

}  // namespace target_closes
