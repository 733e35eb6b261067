// broker.h -- the one module that starts, serves and stops the object request
// broker; nothing else calls ORB start-up or shut-down directly.
#pragma once

#include "message_limit.h"

#include <omniORB4/CORBA.h>

#include <functional>
#include <iosfwd>
#include <string>

namespace broker {

// Blocks SIGINT, SIGQUIT, SIGTERM and SIGHUP in the calling thread; SIGHUP
// only when the process did not start with it ignored (nohup), which then
// stays ignored. Call it first in
// main, before init(), so that every thread the broker starts inherits the mask
// and only the signal thread ever sees those signals.
void block_stop_signals();

// ORB_init from the command line (which removes the -ORB options, so parse the
// program's own options afterwards) and activates the root POA's manager.
// The largest message sent or taken is KORU_MESSAGE_LIMIT's (a bad value:
// a warning on standard error and the default).
// Calling it again returns the same ORB. When the broker cannot start (a bad
// -ORB option, an endpoint that cannot be had) it writes why on standard
// error and ends the process with status 1.
CORBA::ORB_ptr init(int& argc, char** argv);
// The same with the message limit given (a program that reads its settings
// itself).
CORBA::ORB_ptr init(int& argc, char** argv, unsigned long message_limit);

// The ORB and POAs of init(); not duplicated, owned by this module.
CORBA::ORB_ptr orb();
PortableServer::POA_ptr root_poa();  // dispatches requests on many threads
// One request at a time, and object ids chosen by the caller: activate
// with activate_random().
PortableServer::POA_ptr serial_poa();
// Many threads, and object ids chosen by the caller: the home of objects
// made for one call that must be served while their maker waits (latches).
// Activate with activate_random().
PortableServer::POA_ptr per_call_poa();

// A POA of its own under the root POA, made on first use: one request at a
// time, and object ids chosen by the caller. Returns a new reference to it.
PortableServer::POA_ptr serial_user_id_poa(const char* name);

// Bytes in a random object id.
constexpr std::size_t kRandomIdBytes = 16;

// kRandomIdBytes bytes from getrandom(2); false when the kernel cannot give
// them (there is no weaker fallback).
bool random_id(std::string& id);

// Activates a servant in a POA with USER_ID policy under a fresh random id,
// drawn again when it is taken, and returns a new reference to it. The
// references of objects made per call are their holders' capabilities, so
// their ids must not be guessable. Null when no random id can be had: the
// servant is then not activated. Either way the caller's initial count is
// given up, so an object that could not be activated is deleted here.
CORBA::Object_ptr activate_random(PortableServer::POA_ptr poa,
                                  PortableServer::ServantBase* servant);
// The same with the ids drawn by draw (random_id in the form above).
CORBA::Object_ptr activate_random(PortableServer::POA_ptr poa, PortableServer::ServantBase* servant,
                                  const std::function<bool(std::string&)>& draw);

// Activates a servant in a POA with SYSTEM_ID policy (the root POA) and
// returns a new reference to it. The POA holds the servant from then on;
// the caller's initial count is given up. Such ids are counted, so only
// objects whose references are published anyway belong there.
CORBA::Object_ptr activate(PortableServer::POA_ptr poa,
                           PortableServer::ServantBase* servant);

// Removes a servant's object from its POA, if it is active there; the
// servant is deleted once no request on it is running and no count is left.
void deactivate(PortableServer::POA_ptr poa, PortableServer::ServantBase* servant);

// The servant behind a reference when the object lives in this process and
// POA, with one count added for the caller; null otherwise.
PortableServer::ServantBase* local_servant(PortableServer::POA_ptr poa,
                                           CORBA::Object_ptr ref);

// local_servant() narrowed to the servant class T; null (and no count kept)
// when the reference is not an object of T in this process and POA.
template <typename T>
T* local_servant_as(PortableServer::POA_ptr poa, CORBA::Object_ptr ref) {
  PortableServer::ServantBase* found = local_servant(poa, ref);
  T* servant = dynamic_cast<T*>(found);
  if (!servant && found) found->_remove_ref();
  return servant;
}

// Lets go of an object of this process found with local_servant(): reports
// the servant's count (less the caller's own) before and after its object is
// deactivated, then gives the caller's count back, after which the servant
// is deleted once no request on it runs.
void retire(PortableServer::POA_ptr poa, PortableServer::ServantBase* servant,
            const std::function<void(unsigned long count)>& report);

// The stop trigger. fire_stop() only posts a semaphore, so it is safe from a
// signal handler, a servant or any thread; wait_for_stop() returns the cause
// given to the first fire_stop() (a signal number, or 0).
void fire_stop(int cause) noexcept;
int wait_for_stop();

// Starts a detached thread that takes SIGINT, SIGQUIT, SIGTERM and SIGHUP
// (blocked by block_stop_signals) for the whole process. Until handle_stop_signals()
// such a signal has its default effect, so a start-up that hangs can still
// be stopped; from then on it fires the stop trigger.
void start_signal_thread();
void handle_stop_signals();

// The line a program writes when a stop signal starts its orderly end
// ("Shutting down on SIGTERM"); empty for any other cause (a remote
// shut-down says its own lines).
std::string stop_line(int cause);

// Ends the process with the status: output flushed, the ORB told to stop
// without waiting for requests in progress (abandoned transfers may still
// block some of them), and no static destructors run under live ORB threads.
[[noreturn]] void exit_process(int status);

// A numeric host address in one form for each host, so that hosts compare
// as text: an IPv4-mapped IPv6 address is its IPv4 address, ::1 is
// 127.0.0.1 (a client that resolves localhost may come either way), and
// other IPv6 addresses take their shortest lower-case form. Other text is
// returned as it is.
std::string canonical_host(const std::string& host);

// The host part of a peer address as the broker names it, in its canonical
// form: "127.0.0.1" of "giop:tcp:127.0.0.1:4000", of
// "giop:tcp:[::ffff:127.0.0.1]:4000" and of "giop:tcp:[::1]:4000". Empty
// when the address names no host (a unix socket) or is no such address.
std::string peer_host(const std::string& address);

// The peer address of the connection whose request this thread is
// dispatching ("giop:tcp:127.0.0.1:40001": one for each connection at a
// time); empty outside the dispatch of a request that came over a
// connection (a call within the process, a thread of our own).
std::string caller_address();
// Its host, in the form peer_host gives.
std::string caller_host();

// A check of every request that comes over a connection, made once it is
// read and before it is dispatched, with caller_address() set: given the
// operation's name, it may raise a system exception, which is then the
// call's answer. One for the process, set before requests come; none until
// then.
void set_request_check(void (*check)(const char* operation));

// One line for an exception: its name, and for a system exception its minor
// code and completion status, and, for a message past a limit, which limit
// (past_limit_note). Every program prints exceptions this way.
std::string describe(const CORBA::Exception& e);

// Whether a system exception tells of a message past a size limit, and whose.
PastLimit past_message_limit(const CORBA::SystemException& e);
// The largest message this program sends or takes, as init set it.
unsigned long message_limit();

// Whether a system exception means that the object's process is gone or
// cannot be reached: TRANSIENT other than a call time-out, COMM_FAILURE,
// OBJECT_NOT_EXIST. Asked whether it exists, such an object does not.
bool unreachable(const CORBA::SystemException& e);
// Whether the object exists: false when it answers that it does not, or
// when it is unreachable; any other system exception is raised.
bool exists(CORBA::Object_ptr object);

}  // namespace broker

namespace CORBA {
// Found by argument-dependent lookup wherever an exception is printed.
std::ostream& operator<<(std::ostream& os, const Exception& e);
}  // namespace CORBA
