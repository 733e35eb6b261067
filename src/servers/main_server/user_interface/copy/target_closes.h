// target_closes.h -- what a copy opened on a video or archive server and did
// not close: on a failed copy's target, ended before what it wrote is
// removed; on a copy's source, ended alone (the file stays). The content
// manager's sessions, the gateway's client objects. An answer ends a close
// only when it says so plainly: a session is ended when the content
// manager ended it or says it holds no such session; a client object is
// given back when its gateway answered the call. A call time-out, a
// gateway that cannot be reached, or any other refusal leaves the close
// owed, and the deletion tries it again. A kept handle is ended only while
// the content manager's status of it still shows the copy's title, data
// port and direction, and no running copy holds it: a content manager
// started again may give the handle to another session, a player on the
// same title included. Anything else, or no status, and the handle is not
// proven the copy's: it is left open, dropped from the work owed with a
// line naming it. A session whose handle the copy never had is ended only
// where it writes the copy's title; one that reads it is another reader's.
// Remote calls: never with the server lock held.
#pragma once

#include "copy_steps.h"
#include "remote_work.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace target_closes {

// A session's handle as the work owed keeps it (its 30 bytes, and the
// data port the content manager gave with it), and back.
Close session_close(const vfs_CMSessionHandle& handle, std::uint32_t port);
vfs_CMSessionHandle handle_of(const Close& c);

// Aborts the session through client, its failure written as the step
// "cmSessionAbort" writes it; true when the session is ended.
bool end_session(copy_steps::VideoClient& client, const vfs_CMSessionHandle& handle);
// The same with cmClose, for a session that read a title.
bool close_session(copy_steps::VideoClient& client, const vfs_CMSessionHandle& handle);

// A session a running copy holds open, by its video server's gateway name
// and its handle: from hold to release (or the end of the object), an owed
// end of that handle is not for this session, which the content manager
// gave it anew. Any thread, the server lock held or not.
class HeldSession {
 public:
  HeldSession() = default;
  ~HeldSession() { release(); }
  HeldSession(const HeldSession&) = delete;
  HeldSession& operator=(const HeldSession&) = delete;
  void hold(const std::string& gateway, const vfs_CMSessionHandle& handle);
  void release();

 private:
  std::string key_;
};
// Whether a running copy holds that session (its handle's 30 bytes).
bool held_by_a_copy(const std::string& gateway, const std::string& handle);

// A copy's own session on title (given with that data port), which it
// could not close, aborted through client where the content manager's
// status still shows it the copy's (server and gateway: its video
// server's names); true when it is done with: ended, or not the copy's
// any more. A status that cannot be had leaves it open.
bool end_shown(copy_steps::VideoClient& client, const vfs_CMSessionHandle& handle,
               std::uint32_t port, const std::string& title, const std::string& server,
               const std::string& gateway);

// Runs a close_client call, its failure written as the step "close_client"
// writes it; true when the gateway answered: it returned, refused with a
// user exception, or holds no such object (OBJECT_NOT_EXIST).
bool gateway_answered(const std::function<void()>& call);

// An object's reference in string form, for the journal.
std::string reference_of(CORBA::Object_ptr object);

// The copy's client object given back, with the lines GatewayClient::close
// writes (nothing when none was made); the close owed when its gateway did
// not answer.
template <typename Entry>
std::optional<Close> give_back(copy_steps::GatewayClient<Entry>& c) {
  using Client = typename copy_steps::GatewayClient<Entry>::Client;
  if (CORBA::is_nil(c.client)) return std::nullopt;
  trace(std::string("close ") + copy_steps::GatewayKind<Entry>::word + " proxy client");
  const std::string reference = reference_of(c.client.in());
  const bool answered = gateway_answered([&] { c.entry->close_client(c.client.in()); });
  c.client = Client::_nil();
  if (answered) return std::nullopt;
  return Close{Close::client, reference, 0};
}

// The same for a client object that nobody else will give back: one its
// gateway did not take back is owed on g's server (copy_steps::lost_client),
// as one made after its call timed out is.
template <typename Entry>
void give_back_or_owe(copy_steps::GatewayClient<Entry>& c, const std::shared_ptr<Gateway>& g) {
  if (auto owed = give_back(c)) copy_steps::lost_client(g, owed->token);
}

// Before d's file is removed from its video server, through the
// deletion's own client: the sessions writing the title ended, when d asks
// for that (those that read it stay open); then the copy's sessions it
// kept the handle of (aborted; for a deletion that keeps its file, a
// copy's source, closed), each only where the content manager's status
// still shows it the copy's, any other being left and done with; then its
// client objects given back. What is done leaves d.before. False while a
// session of the copy's own may stay open (its end refused or not
// answered): the title is busy, so its removal waits for the next try.
bool carry_out(copy_steps::VideoClient& client, Deletion& d);
// Before d's file is removed from its archive server: the copy's client
// objects given back.
void carry_out(copy_steps::ArchiveClient& client, Deletion& d);

}  // namespace target_closes
