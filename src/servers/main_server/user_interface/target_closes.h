// target_closes.h -- what a failed copy opened on its target and ends before
// what it wrote is removed: the content manager's session, the gateway's
// client object. An answer ends a close only when it says so plainly: a
// session is ended when the content manager ended it or says it holds no
// such session; a client object is given back when its gateway answered
// the call. A call time-out, a gateway that cannot be reached, or any other
// refusal leaves the close owed, and the deletion of the file tries it
// again. Remote calls: never with the server lock held.
#pragma once

#include "copy_steps.h"
#include "remote_work.h"

#include <functional>
#include <optional>
#include <string>

namespace target_closes {

// A session's handle as the work owed keeps it (its 30 bytes), and back.
Close session_close(const vfs_CMSessionHandle& handle);
vfs_CMSessionHandle handle_of(const Close& c);

// Aborts the session through client, its failure written as the step
// "cmSessionAbort" writes it; true when the session is ended.
bool end_session(copy_steps::VideoClient& client, const vfs_CMSessionHandle& handle);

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

// Before d's file is removed from its video server, through the
// deletion's own client: the sessions open on the title ended, when d asks
// for that; then the copy's sessions it kept the handle of; then its client
// objects given back. What is done leaves d.before. False while a session
// of the copy's own stays open: the title is busy, so its removal waits for
// the next try.
bool carry_out(copy_steps::VideoClient& client, Deletion& d);
// Before d's file is removed from its archive server: the copy's client
// objects given back.
void carry_out(copy_steps::ArchiveClient& client, Deletion& d);

}  // namespace target_closes
