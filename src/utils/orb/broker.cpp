// broker.cpp -- ORB start-up, POAs, the stop trigger and the signal thread.
#include "broker.h"

#include "message_limit.h"

#include <omniORB4/omniInterceptors.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace broker {
namespace {

// Set once by start under g_init_mutex; orb() and root_poa() read it without the lock and give nil
// before init.
CORBA::ORB_var g_orb;
// Starts at the default so that describe's notes have a limit before init; start stores the limit
// actually in force.
std::atomic<unsigned long> g_message_limit{kDefaultMessageLimit};
PortableServer::POA_var g_root;
PortableServer::POA_var g_serial;
PortableServer::POA_var g_per_call;
// Guards the broker's start and the lazy creation of the serial, per-call and named POAs, so two
// threads asking at once still make only one POA.
std::mutex g_init_mutex;

// A new POA under the root POA with caller-chosen ids; g_init_mutex held.
PortableServer::POA_ptr make_user_id_poa(const char* name,
                                         PortableServer::ThreadPolicyValue threads) {
  CORBA::PolicyList policies;
  // Two policies: the thread model asked for, and USER_ID so that activate_with_id can choose the
  // ids; all other policies keep the POA defaults.
  policies.length(2);
  policies[0] = g_root->create_thread_policy(threads);
  policies[1] = g_root->create_id_assignment_policy(PortableServer::USER_ID);
  // Sharing the root's manager means the new POA takes requests at once, since start activated
  // that manager.
  PortableServer::POAManager_var manager = g_root->the_POAManager();
  PortableServer::POA_ptr poa = g_root->create_POA(name, manager, policies);
  // The policy objects are no longer needed once create_POA has returned, so they are destroyed
  // here.
  for (CORBA::ULong k = 0; k < policies.length(); ++k) policies[k]->destroy();
  return poa;
}

// The peer address of the request this thread dispatches: set when the
// request has been read, cleared when its answer goes out, so that a call
// within the process never sees an address left from an earlier request.
thread_local std::string t_peer;
// Installed by set_request_check and read on each request's dispatch thread; being atomic, it can
// be changed while requests are arriving.
std::atomic<void (*)(const char*)> g_request_check{nullptr};

CORBA::Boolean note_peer(omni::omniInterceptors::serverReceiveRequest_T::info_T& info) {
  const char* address = info.peeraddress();
  // A null peer address is stored as "", which peer_host also turns into "".
  t_peer = address ? address : "";
  if (auto check = g_request_check.load()) {
    try {
      // A check that throws rejects the request: the peer is cleared here, and the exception
      // carries on to the broker.
      check(info.operation());
    } catch (...) {
      t_peer.clear();  // no reply interceptor runs for it
      throw;
    }
  }
  return true;
}
// Both the normal reply and an exception reply clear the peer, so a thread that picks up another
// request starts with none.
CORBA::Boolean forget_peer_reply(omni::omniInterceptors::serverSendReply_T::info_T&) {
  t_peer.clear();
  return true;
}
CORBA::Boolean forget_peer_exception(omni::omniInterceptors::serverSendException_T::info_T&) {
  t_peer.clear();
  return true;
}

// Made before main runs, so that fire_stop() needs nothing but sem_post.
struct StopSemaphore {
  sem_t sem;
  // pshared 0 and count 0: shared only by this process's threads, and closed until fire_stop posts
  // it.
  StopSemaphore() { sem_init(&sem, 0, 0); }
} g_stop;
// -1 means not fired yet; the first fire_stop swaps in its cause, and any later call changes
// nothing.
std::atomic<int> g_stop_cause{-1};
// False until handle_stop_signals is called; after that the signal thread turns stop signals into
// fire_stop instead of their default effect.
std::atomic<bool> g_handle_signals{false};
// A process started with SIGHUP ignored (nohup) was asked to outlive its
// terminal: it keeps ignoring it.
std::atomic<bool> g_hangup_ignored{false};

// block_stop_signals and the signal thread both compute the set here, so the set sigwait takes is
// the same set that was blocked.
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGQUIT);
  sigaddset(&set, SIGTERM);
  // A closed terminal: an orderly end too, never a death that leaves the
  // names bound.
  if (!g_hangup_ignored.load()) sigaddset(&set, SIGHUP);
  return set;
}

// Activates a servant under id and returns a new reference to it; null when
// the id is taken (the servant is then not activated and its count is left
// to the caller).
CORBA::Object_ptr activate_with_id(PortableServer::POA_ptr poa, const std::string& id,
                                   PortableServer::ServantBase* servant) {
  PortableServer::ObjectId oid(static_cast<CORBA::ULong>(id.size()));
  // The constructor only reserves space, and length() sets the size used; each byte of id becomes
  // one octet, so '\0' bytes in a random id are kept.
  oid.length(static_cast<CORBA::ULong>(id.size()));
  for (std::size_t k = 0; k < id.size(); ++k)
    oid[static_cast<CORBA::ULong>(k)] = static_cast<CORBA::Octet>(id[k]);
  try {
    poa->activate_object_with_id(oid, servant);
  } catch (const PortableServer::POA::ObjectAlreadyActive&) {
    return CORBA::Object::_nil();
  }
  // On success the caller's reference passes to the POA, and deactivation later frees the servant;
  // on ObjectAlreadyActive the count is left untouched.
  servant->_remove_ref();
  return poa->id_to_reference(oid);
}

}  // namespace

void block_stop_signals() {
  struct sigaction hangup {};
  // Checked before anything is blocked: a nohup start leaves SIGHUP at SIG_IGN, and stop_signals
  // then leaves it out of the set.
  g_hangup_ignored = sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler == SIG_IGN;
  sigset_t set = stop_signals();
  // pthread_sigmask acts only on the calling thread; threads it starts afterwards inherit the
  // mask.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

namespace {

// The broker's start; the message limit given, or (null) read here.
CORBA::ORB_ptr start(int& argc, char** argv, const unsigned long* given_limit) {
  std::lock_guard<std::mutex> lock(g_init_mutex);
  // A second call returns the broker already running: its argv, with any -ORB words, is left
  // unread, and a given limit is ignored.
  if (CORBA::is_nil(g_orb)) {
    unsigned long limit = given_limit ? *given_limit : kDefaultMessageLimit;
    if (!given_limit) {
    std::string warning;
      // The warning goes to stderr at once, since the broker does not exist yet.
      limit = read_message_limit(std::getenv(kMessageLimitSetting), warning);
    if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
    }
    g_message_limit = limit;
    const std::string limit_text = std::to_string(limit);
    // The limit goes to ORB_init as the giopMaxMsgSize option in text form; the {nullptr, nullptr}
    // pair ends the list.
    const char* options[][2] = {{"giopMaxMsgSize", limit_text.c_str()}, {nullptr, nullptr}};
    try {
      // ORB_init takes the -ORB words it knows out of argv and lowers argc to match.
      g_orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
      // Before the POA manager lets any request in.
      omni::omniInterceptors* hooks = omniORB::getInterceptors();
      // The three interceptors keep t_peer in step with the request each thread is serving.
      hooks->serverReceiveRequest.add(note_peer);
      hooks->serverSendReply.add(forget_peer_reply);
      hooks->serverSendException.add(forget_peer_exception);
      CORBA::Object_var obj = g_orb->resolve_initial_references("RootPOA");
      g_root = PortableServer::POA::_narrow(obj);
      PortableServer::POAManager_var manager = g_root->the_POAManager();
      // Activating the root's manager also opens every child POA that make_user_id_poa creates
      // with it.
      manager->activate();
    } catch (const CORBA::Exception& e) {
      const std::string line = "Can't initialise the object request broker: " + describe(e) + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
      // stderr was flushed just above because _Exit does not flush; _Exit also runs no
      // destructors.
      std::_Exit(1);
    }
  }
  // The reference stays owned by g_orb, and callers must not release it.
  return g_orb.in();
}

}  // namespace

CORBA::ORB_ptr init(int& argc, char** argv) { return start(argc, argv, nullptr); }

CORBA::ORB_ptr init(int& argc, char** argv, unsigned long message_limit) {
  return start(argc, argv, &message_limit);
}

CORBA::ORB_ptr orb() { return g_orb.in(); }

PortableServer::POA_ptr root_poa() { return g_root.in(); }

PortableServer::POA_ptr serial_poa() {
  std::lock_guard<std::mutex> lock(g_init_mutex);
  if (CORBA::is_nil(g_serial))
    g_serial = make_user_id_poa("serial", PortableServer::SINGLE_THREAD_MODEL);
  return g_serial.in();
}

PortableServer::POA_ptr per_call_poa() {
  std::lock_guard<std::mutex> lock(g_init_mutex);
  if (CORBA::is_nil(g_per_call))
    g_per_call = make_user_id_poa("per_call", PortableServer::ORB_CTRL_MODEL);
  return g_per_call.in();
}

PortableServer::POA_ptr serial_user_id_poa(const char* name) {
  std::lock_guard<std::mutex> lock(g_init_mutex);
  try {
    // With activate_it false, find_POA gives the existing child or raises AdapterNonExistent; only
    // in the second case is a new POA made below.
    return g_root->find_POA(name, false);
  } catch (const PortableServer::POA::AdapterNonExistent&) {
  }
  // The root POA keeps its children; this count is the caller's.
  return make_user_id_poa(name, PortableServer::SINGLE_THREAD_MODEL);
}

bool random_id(std::string& id) {
  // kRandomIdBytes placeholder bytes, overwritten below; getrandom may return fewer bytes than
  // asked, so the loop runs until the string is full.
  id.assign(kRandomIdBytes, '\0');
  std::size_t have = 0;
  while (have < id.size()) {
    // Flags 0 reads the urandom source and blocks only until it is first seeded.
    const ssize_t n = getrandom(&id[have], id.size() - have, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Any failure other than EINTR gives false, and activate_random then makes no object.
      return false;
    }
    have += static_cast<std::size_t>(n);
  }
  return true;
}

CORBA::Object_ptr activate_random(PortableServer::POA_ptr poa,
                                  PortableServer::ServantBase* servant) {
  return activate_random(poa, servant, random_id);
}

CORBA::Object_ptr activate_random(PortableServer::POA_ptr poa, PortableServer::ServantBase* servant,
                                  const std::function<bool(std::string&)>& draw) {
  // A repeat of a live id is as likely as guessing one; draw again then.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string id;
    // A failed draw or an empty id ends the attempts at once, without using the remaining tries.
    if (!draw(id) || id.empty()) break;
    CORBA::Object_ptr ref = activate_with_id(poa, id, servant);
    if (!CORBA::is_nil(ref)) return ref;
  }
  // Every failure path drops the caller's reference here, so the servant is freed and the caller
  // must not touch it again.
  servant->_remove_ref();
  return CORBA::Object::_nil();
}

CORBA::Object_ptr activate(PortableServer::POA_ptr poa,
                           PortableServer::ServantBase* servant) {
  // activate_object lets the POA choose the id, which the POA's policies must allow; the USER_ID
  // POAs made in this file do not.
  PortableServer::ObjectId_var oid = poa->activate_object(servant);
  servant->_remove_ref();
  return poa->id_to_reference(oid.in());
}

void deactivate(PortableServer::POA_ptr poa, PortableServer::ServantBase* servant) {
  try {
    // A servant that is not active, or a POA whose policies do not allow this lookup, is left as
    // it is without any error.
    PortableServer::ObjectId_var oid = poa->servant_to_id(servant);
    poa->deactivate_object(oid.in());
  } catch (const PortableServer::POA::ServantNotActive&) {
  } catch (const PortableServer::POA::ObjectNotActive&) {
  } catch (const PortableServer::POA::WrongPolicy&) {
  }
}

PortableServer::ServantBase* local_servant(PortableServer::POA_ptr poa,
                                           CORBA::Object_ptr ref) {
  // A nil reference gives null without asking the POA.
  if (CORBA::is_nil(ref)) return nullptr;
  try {
    // A reference from another POA, or to an object that is no longer active, gives null through
    // the catches below.
    return poa->reference_to_servant(ref);
  } catch (const PortableServer::POA::WrongAdapter&) {
  } catch (const PortableServer::POA::ObjectNotActive&) {
  } catch (const PortableServer::POA::WrongPolicy&) {
  } catch (const CORBA::SystemException&) {
  }
  return nullptr;
}

void retire(PortableServer::POA_ptr poa, PortableServer::ServantBase* servant,
            const std::function<void(unsigned long count)>& report) {
  // report gets the count less one before and after deactivation, so the caller can see whether
  // the POA has let go of the servant.
  report(servant->_refcount_value() - 1);
  deactivate(poa, servant);
  report(servant->_refcount_value() - 1);
  // Drops the caller's own reference; after this the servant may already be gone.
  servant->_remove_ref();
}

std::string peer_host(const std::string& address) {
  const std::string kinds[] = {"giop:tcp:", "giop:ssl:"};
  std::string rest;
  for (const std::string& k : kinds)
    if (address.compare(0, k.size(), k) == 0) rest = address.substr(k.size());
  // The last colon splits off the port, so a bracketed IPv6 host keeps its own colons; a colon at
  // the very start means an empty host, and the result is "".
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0) return "";
  std::string host = rest.substr(0, colon);
  if (host.front() == '[') {
    // A bracketed host needs at least one character between the brackets: "[]" and an unclosed "["
    // both give "".
    if (host.size() < 3 || host.back() != ']') return "";
    host = host.substr(1, host.size() - 2);
  }
  return canonical_host(host);
}

std::string canonical_host(const std::string& host) {
  in6_addr v6{};
  // Text that is no IPv6 address, such as a host name or an IPv4 address, comes back unchanged.
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return host;
  char text[INET6_ADDRSTRLEN] = {};
  // An IPv4-mapped address is written as the plain IPv4 address held in its last four bytes, so a
  // caller gives the same host text over either stack.
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    in_addr v4{};
    std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
    return inet_ntop(AF_INET, &v4, text, sizeof text) ? text : host;
  }
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return "127.0.0.1";
  // Every other IPv6 address comes back in inet_ntop's compressed form, so two spellings of one
  // address give the same text.
  return inet_ntop(AF_INET6, &v6, text, sizeof text) ? text : host;
}

// A copy of this thread's peer: "" outside a dispatch, and "" for a request whose address was
// null.
std::string caller_address() { return t_peer; }

void set_request_check(void (*check)(const char* operation)) { g_request_check = check; }

std::string caller_host() { return peer_host(t_peer); }

void fire_stop(int cause) noexcept {
  int expected = -1;
  // Only the first cause is kept, and only that call posts, so the semaphore is posted once
  // however many signals or shut-down calls arrive.
  if (g_stop_cause.compare_exchange_strong(expected, cause)) sem_post(&g_stop.sem);
}

int wait_for_stop() {
  // Any error other than EINTR ends the process with status 1 after writing a message.
  while (sem_wait(&g_stop.sem) != 0) {
    if (errno == EINTR) continue;
    const std::string line = std::string("Waiting for the stop trigger failed: ") +
                             std::strerror(errno) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    exit_process(1);
  }
  sem_post(&g_stop.sem);  // later waiters return too
  // The cause stored by the one fire_stop that won: a signal number, or whatever a shut-down call
  // passed, such as 0.
  return g_stop_cause.load();
}

void start_signal_thread() {
  std::thread([] {
    // The signals must already be blocked in every thread, as gateway_start does first, or their
    // default effect could strike before sigwait can take them.
    sigset_t set = stop_signals();
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (g_handle_signals.load()) {
        // Once serving, each stop signal fires the trigger; fire_stop ignores repeats, and the
        // thread keeps waiting so that later signals cannot kill the process.
        fire_stop(sig);
        continue;
      }
      // Not serving yet: the signal's default effect, as if never blocked.
      std::signal(sig, SIG_DFL);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      raise(sig);
      std::_Exit(128 + sig);
    }
  }).detach();
}

// From this call on, a stop signal means an orderly end; before it, the process dies as if there
// were no signal thread.
void handle_stop_signals() { g_handle_signals.store(true); }

std::string stop_line(int cause) {
  switch (cause) {
    case SIGINT: return "Shutting down on SIGINT";
    case SIGQUIT: return "Shutting down on SIGQUIT";
    case SIGTERM: return "Shutting down on SIGTERM";
    case SIGHUP: return "Shutting down on SIGHUP";
  }
  // Any other cause, such as 0, has no line.
  return "";
}

void exit_process(int status) {
  // Flushed before the ORB shutdown, so all output written so far is out even if the shutdown
  // fails.
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
  try {
    // shutdown(false) does not wait for requests in progress; its exceptions are dropped because
    // the process ends next anyway.
    if (!CORBA::is_nil(g_orb)) g_orb->shutdown(false);
  } catch (...) {
  }
  std::fflush(nullptr);
  // _Exit runs no static destructors or atexit handlers while the broker's threads may still be
  // running.
  std::_Exit(status);
}

std::string describe(const CORBA::Exception& e) {
  std::ostringstream os;
  const CORBA::SystemException* se = CORBA::SystemException::_downcast(&e);
  // Only system exceptions carry a minor code and a completion; any other exception gives its bare
  // name, e.g. "AlreadyBound".
  if (!se) {
    os << e._name();
    return os.str();
  }
  os << "CORBA::" << e._name();
  {
    const char* minor = se->NP_minorString();
    // The result has the shape "CORBA::NAME (minor 0xHEX TEXT, completed YES|NO|MAYBE)", where
    // TEXT appears only when omniORB has a name for the minor code.
    os << " (minor 0x" << std::hex << se->minor() << std::dec;
    if (minor) os << " " << minor;
    os << ", completed ";
    switch (se->completed()) {
      case CORBA::COMPLETED_YES: os << "YES"; break;
      case CORBA::COMPLETED_NO: os << "NO"; break;
      default: os << "MAYBE"; break;
    }
    os << ")";
  }
  // Adds whatever note past_limit_note gives for a size-limit case, together with the limit this
  // process runs under.
  os << past_limit_note(past_message_limit(*se), g_message_limit);
  return os.str();
}

PastLimit past_message_limit(const CORBA::SystemException& e) {
  // A sender that finds its reply past its limit has sent part of it
  // already, so it can only drop the connection.
  if (CORBA::COMM_FAILURE::_downcast(&e))
    return e.minor() == omni::COMM_FAILURE_UnMarshalResults && e.completed() == CORBA::COMPLETED_YES
               ? PastLimit::broken_off
               : PastLimit::none;
  // Apart from that COMM_FAILURE case, only a MARSHAL exception can report the size limit.
  if (!CORBA::MARSHAL::_downcast(&e)) return PastLimit::none;
  switch (e.minor()) {
    case omni::MARSHAL_MessageSizeExceedLimitOnClient:
    case omni::MARSHAL_MessageSizeExceedLimit:
      return PastLimit::here;
    case omni::MARSHAL_MessageSizeExceedLimitOnServer:
      return PastLimit::other_side;
    default:
      return PastLimit::none;
  }
}

unsigned long message_limit() { return g_message_limit; }

bool unreachable(const CORBA::SystemException& e) {
  // A TRANSIENT caused by the client call time-out means the peer took the call but did not answer
  // in time, so it is not counted as unreachable; any other TRANSIENT is.
  if (CORBA::TRANSIENT::_downcast(&e)) return e.minor() != omni::TRANSIENT_CallTimedout;
  // A broken connection, or an object that no longer exists, counts as unreachable.
  return CORBA::COMM_FAILURE::_downcast(&e) || CORBA::OBJECT_NOT_EXIST::_downcast(&e);
}

bool exists(CORBA::Object_ptr object) {
  try {
    // _non_existent asks the object's server; true means its servant is gone.
    return !object->_non_existent();
  } catch (const CORBA::SystemException& e) {
    if (unreachable(e)) return false;
    // Any other system exception, such as a timed-out call, reaches the caller instead of being
    // read as absence.
    throw;
  }
}

}  // namespace broker

namespace CORBA {
std::ostream& operator<<(std::ostream& os, const Exception& e) {
  // Lets any CORBA exception be streamed in describe's form.
  return os << broker::describe(e);
}
}  // namespace CORBA
