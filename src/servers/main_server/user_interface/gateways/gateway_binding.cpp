// gateway_binding.cpp -- naming-service lookup and gateway checks.
#include "gateway_binding.h"

#include "AS_proxy.hh"
#include "VFS_proxy.hh"
#include "broker.h"
#include "copy_steps.h"
#include "ns_name.h"
#include "ns_root.h"
#include "late_answer.h"
#include "reference_hosts.h"
#include "server_settings.h"
#include "target_closes.h"
#include "trace.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

using broker::describe;

namespace {

// The naming service's root context, or nil with the message written (a
// nil reference writes nothing: "Binding to naming service impossible"
// follows).
CosNaming::NamingContext_ptr naming_root(ServerKind kind) {
  const std::string file = server_settings().ns_ior_file.value_or("./NS.ior");
  std::string word;
  if (read_first_word(file, word) != WordRead::ok) {
    trace("Can't retrieve Naming Service reference");
    return CosNaming::NamingContext::_nil();
  }
  RootResult root = resolve_root(broker::orb(), word);
  switch (root.step) {
    case RootStep::ok:
      return root.context._retn();
    case RootStep::convert_system:
    case RootStep::narrow_system:
      trace("Exception during narrow:" + root.exception);
      break;
    case RootStep::convert_other:
    case RootStep::narrow_other:
      trace(kind == ServerKind::video ? "Unknown exception during narrow."
                                      : "Unexpected exception during narrow!");
      break;
    case RootStep::convert_nil:
    case RootStep::narrow_nil:
      break;
  }
  return CosNaming::NamingContext::_nil();
}

// The name as the traces print it, a line per id and per kind.
void trace_name(const CosNaming::Name& name) {
  std::ostringstream os;
  os << name;
  std::istringstream lines(os.str());
  for (std::string line; std::getline(lines, line);) trace(line);
}

CORBA::Object_ptr narrowed(ServerKind kind, CORBA::Object_ptr found) {
  if (kind == ServerKind::video) return VFS_proxy::_narrow(found);
  return AS_proxy::_narrow(found);
}

// Resolves name in root into found; false when that fails, with the
// failure's line in failure (left empty for an exception the naming service
// does not name: its line is written here). unbound: the name is not bound.
bool resolve_name(CosNaming::NamingContext_ptr root, const CosNaming::Name& name,
                  CORBA::Object_var& found, std::string& failure, bool& unbound) {
  unbound = false;
  try {
    found = root->resolve(name);
    return true;
  } catch (const CosNaming::NamingContext::NotFound&) {
    unbound = true;
    failure = "Object not found";
  } catch (const CosNaming::NamingContext::CannotProceed&) {
    failure = "CannotProceed exception caught";
  } catch (const CosNaming::NamingContext::InvalidName&) {
    failure = "InvalidName exception caught";
  } catch (const CORBA::SystemException& e) {
    failure = "System exception caught: " + describe(e);
  } catch (const CORBA::Exception&) {
    trace("Unexpected exception!!!");
  }
  return false;
}

const char* proxy_word(ServerKind kind) {
  return kind == ServerKind::video ? "VFS_proxy" : "AS_proxy";
}

// A call that got no answer within the client call time-out: the gateway
// may be busy (filegate answers one call at a time), which is not gone.
bool timed_out(const CORBA::SystemException& e) {
  return CORBA::TIMEOUT::_downcast(&e) != nullptr ||
         (CORBA::TRANSIENT::_downcast(&e) != nullptr && e.minor() == omni::TRANSIENT_CallTimedout);
}

// A call time-out before the call went out: no connection was ever made
// (its host drops every packet, say). Only a gateway that took the call
// can be busy with others; this one was never reached, and is absent.
bool reached_nobody(const CORBA::SystemException& e) {
  return timed_out(e) && e.completed() == CORBA::COMPLETED_NO;
}

// The hosts object's reference names, canonical; empty when it names none
// that can be read.
std::vector<std::string> hosts_of(CORBA::Object_ptr object) {
  if (CORBA::is_nil(object)) return {};
  try {
    CORBA::String_var text = broker::orb()->object_to_string(object);
    const auto addresses = reference_addresses(text.in());
    return addresses ? reference_hosts(*addresses) : std::vector<std::string>{};
  } catch (const CORBA::Exception&) {
    return {};
  }
}

std::string joined(const std::vector<std::string>& hosts) {
  std::string out;
  for (const auto& h : hosts) out += (out.empty() ? "" : ", ") + h;
  return out;
}

// A video gateway's content-manager address, asked through a client object
// of its own that is given back at once; none, with why in failure, when a
// step fails. No trace lines but a give-back's failure: this is the
// server's own check. A client object made after the creation's call
// time-out, or one whose give-back gets no answer, is owed on g's server.
std::optional<std::string> ask_address(CORBA::Object_ptr object, const std::shared_ptr<Gateway>& g,
                                       std::string& failure) {
  auto why = [](const CORBA::Exception& e) {
    if (const auto* u = VFS_proxy::VFS_proxy_exception::_downcast(&e))
      return std::to_string(static_cast<long>(u->code)) + ": " + u->reason.in();
    return describe(e);
  };
  VFS_proxy_var entry;
  VFS_proxy_client_var client;
  try {
    entry = VFS_proxy::_narrow(object);
    if (CORBA::is_nil(entry)) {
      failure = "no VFS_proxy gateway";
      return std::nullopt;
    }
    const VFS_proxy_var own = entry;
    client = late_answer::made<VFS_proxy_client_var, VFS_proxy>(
        "VFS create_client", entry.in(),
        [](VFS_proxy_ptr e) { return VFS_proxy_client_var(e->create_client()); },
        [own, g](VFS_proxy_client_var late) {
          copy_steps::give_back_late(own.in(), late.in(), g);
        });
  } catch (const CORBA::Exception& e) {
    failure = "create_client: " + why(e);
    return std::nullopt;
  }
  std::optional<std::string> out;
  try {
    CORBA::String_var address = client->getVFSIPAddress();
    out = std::string(address.in());
  } catch (const CORBA::Exception& e) {
    failure = "getVFSIPAddress: " + why(e);
  }
  const std::string reference = target_closes::reference_of(client.in());
  if (!target_closes::gateway_answered([&] { entry->close_client(client.in()); }))
    copy_steps::lost_client(g, reference);
  return out;
}

// The registered servers' gateways (Gateway::enrol), guarded by roll_mutex.
// Taken before any gateway's own mutex, never after one.
std::mutex roll_mutex;
std::vector<const Gateway*>& roll() {
  static std::vector<const Gateway*> gateways;
  return gateways;
}

// Registration: the gateway must answer, and a video server must tell its
// free space. A gateway whose process is gone is, to the server, one whose
// object does not exist.
BindResult check_registered(ServerKind kind, const std::string& reference,
                            CORBA::Object_ptr found) {
  const bool video = kind == ServerKind::video;
  BindResult result;
  trace("Invoking narrow");
  std::shared_ptr<Gateway> gateway;
  try {
    gateway = std::make_shared<Gateway>(kind, reference, narrowed(kind, found));
    CORBA::Object_var object = gateway->object();
    // A connection kept to a gateway that ended at the same address (one
    // started again on its pinned port) fails its first call and is dropped
    // then: an object that seems gone is asked once more.
    if (CORBA::is_nil(object) || (!broker::exists(object) && !broker::exists(object))) {
      trace(video ? "Can't bind to VFS_proxy server" : "Can't bind to AS_proxy server");
      return result;
    }
  } catch (const CORBA::Exception& e) {
    trace("Exception during narrow:" + describe(e));
    return result;
  }
  if (video) {
    const VideoStatus s = ask_video_status(gateway, true);
    if (!s.ok || s.free_space == -1) {
      trace("Can't update server's capacity");
      return result;
    }
    result.free_space = s.free_space;
    // What a gateway found anew under the name must give again; when not
    // asked here, it is asked once the server runs.
    if (!s.address.empty()) gateway->set_video_address(s.address);
  }
  result.gateway = std::move(gateway);
  result.status = server_status::idle;
  return result;
}

// Why object does not stand for the gateway registered (hosts, before the
// asking); none when it does, or when nothing of it is known.
std::optional<std::string> not_registered_hosts(const std::string& reference,
                                                CORBA::Object_ptr object,
                                                const Registered* registered) {
  if (!registered || registered->hosts.empty()) return std::nullopt;
  const std::vector<std::string> hosts = hosts_of(object);
  if (on_hosts_of(hosts, registered->hosts)) return std::nullopt;
  const std::string& mine = registered->server;
  return reference + " names a gateway on " +
         (hosts.empty() ? "no host that its reference tells" : joined(hosts)) + ", not on " +
         joined(registered->hosts) + " as registered: not taken for " + mine + " (register " +
         mine + " again to give it another gateway)";
}

// Why a video gateway that answers stands before another content manager
// than the one registered; none when it does not, or when that can't be
// told now (nothing registered known, or no answer: it is asked again).
std::optional<std::string> not_registered_address(const std::string& reference,
                                                  CORBA::Object_ptr object,
                                                  const std::shared_ptr<Gateway>& g,
                                                  const Registered* registered) {
  if (!registered || registered->video_address.empty()) return std::nullopt;
  std::string failure;
  const auto address = ask_address(object, g, failure);
  if (!address || *address == registered->video_address) return std::nullopt;
  const std::string& mine = registered->server;
  return reference + " names a gateway whose content manager is at " + *address + ", not at " +
         registered->video_address + " as registered: not taken for " + mine + " (register " +
         mine + " again to give it another gateway)";
}

// Loading: whether the gateway exists is what is asked (and a video
// gateway's address, which it need not give); a video server's status is
// not, so that a content manager that refuses it does not make the server
// and its copies invalid. What the home kept of the gateway registered
// is checked first.
BindResult check_loaded(ServerKind kind, const std::string& reference, CORBA::Object_ptr found,
                        const Registered* registered) {
  const std::string proxy = proxy_word(kind);
  BindResult result;
  CORBA::Object_var object;
  try {
    object = narrowed(kind, found);
  } catch (const CORBA::SystemException& e) {
    trace("Exception during narrow:" + describe(e));
    return result;
  } catch (const CORBA::Exception&) {
    trace("Unexpected exception during narrow.");
    return result;
  }
  if (CORBA::is_nil(object)) {
    // Not a gateway of that kind: nothing to ask.
    trace("Can't check if " + proxy + " server exist");
    return result;
  }
  // Before anything is asked of it: a stranger's object is asked nothing.
  if (auto why = not_registered_hosts(reference, object.in(), registered)) {
    trace(*why);
    return result;
  }
  bool busy = false;
  try {
    if (object->_non_existent()) return result;
  } catch (const CORBA::SystemException& e) {
    trace("Can't check if " + proxy + " server exist! ");
    trace(describe(e));
    if (!timed_out(e)) return result;
    if (reached_nobody(e)) {
      trace("The gateway " + reference +
            " was not reached within the call time-out: it is taken as absent until it answers");
      return result;
    }
    trace("The gateway " + reference + " did not answer in time: it is taken as busy, not absent");
    busy = true;
  } catch (const CORBA::Exception&) {
    trace("Can't check if " + proxy + " server exist");
    return result;
  }
  auto gateway = std::make_shared<Gateway>(kind, reference, object._retn());
  if (registered) gateway->set_registered(registered->hosts, registered->video_address);
  // What a video gateway found anew under the name must give again, asked
  // without a line (a failure changes nothing; the server's scheduler thread
  // asks again). A busy one would keep the start waiting once more.
  if (kind == ServerKind::video && !busy) {
    CORBA::Object_var asked = gateway->object();
    if (auto why = not_registered_address(reference, asked.in(), gateway, registered)) {
      trace(*why);
      return result;
    }
    gateway->learn_video_address();
  }
  result.gateway = std::move(gateway);
  result.status = server_status::idle;
  return result;
}

}  // namespace

Gateway::Gateway(ServerKind kind, std::string reference, CORBA::Object_ptr object)
    : kind_(kind), reference_(std::move(reference)), object_(object) {
  original_ = CORBA::Object::_duplicate(object_.in());
  hosts_ = hosts_of(original_.in());
}

Gateway::Gateway(ServerKind kind, std::string reference)
    : kind_(kind), reference_(std::move(reference)) {}

Gateway::~Gateway() { withdraw(); }

CORBA::Object_ptr Gateway::object() const {
  std::lock_guard<std::mutex> g(m_);
  return CORBA::Object::_duplicate(object_.in());
}

bool Gateway::bound() const {
  std::lock_guard<std::mutex> g(m_);
  return !CORBA::is_nil(object_);
}

std::vector<std::string> Gateway::registered_hosts() const {
  std::lock_guard<std::mutex> g(m_);
  return hosts_;
}

void Gateway::set_registered(std::vector<std::string> hosts, const std::string& video_address) {
  std::lock_guard<std::mutex> g(m_);
  if (!hosts.empty()) hosts_ = std::move(hosts);
  if (!video_address.empty()) video_address_ = video_address;
}

std::string Gateway::video_address() const {
  std::lock_guard<std::mutex> g(m_);
  return video_address_;
}

void Gateway::set_video_address(const std::string& address) {
  std::lock_guard<std::mutex> g(m_);
  video_address_ = address;
}

bool Gateway::learn_video_address() {
  CORBA::Object_var asked;
  {
    std::lock_guard<std::mutex> g(m_);
    if (kind_ != ServerKind::video || !video_address_.empty()) return true;
    // Only the gateway as it was bound is asked: one found anew is taken
    // only once its address is known to be the same.
    if (CORBA::is_nil(original_) || CORBA::is_nil(object_) ||
        !object_->_is_equivalent(original_.in()))
      return false;
    asked = CORBA::Object::_duplicate(original_.in());
  }
  std::string failure;
  const auto address = ask_address(asked.in(), weak_from_this().lock(), failure);
  if (!address || address->empty()) return false;
  std::lock_guard<std::mutex> g(m_);
  if (video_address_.empty()) video_address_ = *address;
  return true;
}

void Gateway::enrol(const std::string& server) {
  std::lock_guard<std::mutex> r(roll_mutex);
  {
    std::lock_guard<std::mutex> g(m_);
    server_ = server;
  }
  auto& all = roll();
  if (std::find(all.begin(), all.end(), this) == all.end()) all.push_back(this);
}

void Gateway::withdraw() {
  std::lock_guard<std::mutex> r(roll_mutex);
  auto& all = roll();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

std::string Gateway::who() const {
  std::lock_guard<std::mutex> g(m_);
  return server_.empty() ? reference_ : server_;
}

std::optional<std::string> Gateway::registered_elsewhere(CORBA::Object_ptr now) const {
  std::lock_guard<std::mutex> r(roll_mutex);
  for (const Gateway* other : roll()) {
    // A server registered before the same name stands for this gateway too.
    if (other == this || (other->kind_ == kind_ && other->reference_ == reference_)) continue;
    std::lock_guard<std::mutex> g(other->m_);
    // _is_equivalent compares the references here, without a call.
    for (const CORBA::Object_var* o : {&other->object_, &other->original_})
      if (!CORBA::is_nil(*o) && (*o)->_is_equivalent(now)) return other->server_;
  }
  return std::nullopt;
}

std::optional<std::string> Gateway::other_back_end(CORBA::Object_ptr now, bool first) const {
  const std::string mine = who();
  const std::string not_taken = ": not taken for " + mine;
  const std::string hint = not_taken + " (register " + mine + " again to give it another gateway)";
  if (auto other = registered_elsewhere(now))
    return reference_ + " now names the gateway of " + *other + ", another registered server" + hint;
  std::vector<std::string> then;
  std::string address_then;
  {
    std::lock_guard<std::mutex> g(m_);
    then = hosts_;
    address_then = video_address_;
  }
  // An older home kept nothing of it: the first gateway that answers is
  // taken, as the start would have taken it.
  if (first && then.empty()) return std::nullopt;
  const std::vector<std::string> hosts = hosts_of(now);
  if (then.empty())
    return reference_ + " now names a gateway, and the host of " + mine +
           "'s gateway as registered is not known" + hint;
  if (hosts.empty())
    return reference_ + " now names a gateway on no host that its reference tells" + hint;
  if (!on_hosts_of(hosts, then))
    return reference_ + " now names a gateway on " + joined(hosts) + ", not on " + joined(then) +
           " as registered" + hint;
  if (kind_ != ServerKind::video || (first && address_then.empty())) return std::nullopt;
  if (address_then.empty())
    return reference_ + " now names a gateway, and the address of " + mine +
           "'s content manager as registered is not known" + hint;
  std::string failure;
  const auto address =
      ask_address(now, std::const_pointer_cast<Gateway>(weak_from_this().lock()), failure);
  if (!address)
    return reference_ + " now names a gateway whose content manager's address can't be asked (" +
           failure + ")" + not_taken + " this time";
  if (*address != address_then)
    return reference_ + " now names a gateway whose content manager is at " + *address +
           ", not at " + address_then + " as registered" + hint;
  return std::nullopt;
}

std::optional<std::string> Gateway::not_first_taken(CORBA::Object_ptr now) const {
  if (auto other = registered_elsewhere(now))
    return reference_ + " names the gateway of " + *other +
           ", another registered server: not taken for " + who();
  // Where the home kept what it stood for when it was registered.
  if (auto why = other_back_end(now, true)) return why;
  try {
    if (now->_non_existent()) return reference_ + " names a gateway that does not exist";
  } catch (const CORBA::SystemException& e) {
    // A call time-out finds it busy, which is there; one that was never
    // reached is not.
    if (!timed_out(e) || reached_nobody(e)) return "Exception during _non_existent:" + describe(e);
  }
  return std::nullopt;
}

CORBA::Object_ptr Gateway::look_up_again(CORBA::Object_ptr gone, bool quiet) {
  {
    std::lock_guard<std::mutex> g(m_);
    // Found (anew) by another holder since gone was had. (_is_equivalent
    // compares the references here, without a call.)
    if (!CORBA::is_nil(object_) && (CORBA::is_nil(gone) || !object_->_is_equivalent(gone)))
      return CORBA::Object::_duplicate(object_.in());
  }
  if (reference_.empty()) return CORBA::Object::_nil();
  auto say = [quiet](const std::string& line) {
    if (!quiet) trace(line);
  };
  // Nothing has stood for it yet: the name is looked up as the start does.
  const bool first = CORBA::is_nil(gone);
  say(first ? "The gateway " + reference_ + " has not answered yet: looking its name up"
              : "The gateway " + reference_ + " is gone: looking its name up again");
  CosNaming::NamingContext_var root = naming_root(kind_);
  if (CORBA::is_nil(root)) {
    say("Binding to naming service impossible");
    return CORBA::Object::_nil();
  }
  CosNaming::Name_var name = createNSName(reference_.c_str());
  CORBA::Object_var found;
  std::string failure;
  bool unbound = false;
  if (!resolve_name(root.in(), name.in(), found, failure, unbound)) {
    if (!failure.empty()) say(failure);
    return CORBA::Object::_nil();
  }
  CORBA::Object_var now;
  try {
    // An object of another kind is asked whether it is one (_is_a).
    now = narrowed(kind_, found.in());
  } catch (const CORBA::Exception& e) {
    say("Exception during narrow:" + describe(e));
    return CORBA::Object::_nil();
  }
  if (CORBA::is_nil(now)) {
    say(reference_ + " names no " + proxy_word(kind_) + " gateway");
    return CORBA::Object::_nil();
  }
  if (!first && now->_is_equivalent(gone)) {
    say(reference_ + " still names the gateway that is gone");
    return CORBA::Object::_nil();
  }
  if (auto why = first ? not_first_taken(now.in()) : other_back_end(now.in())) {
    say(*why);
    return CORBA::Object::_nil();
  }
  bool took = false;
  {
    std::lock_guard<std::mutex> g(m_);
    // A holder that found one first keeps it (and has said so): all go on
    // with one object.
    if (CORBA::is_nil(object_) || (!first && object_->_is_equivalent(gone))) {
      object_ = CORBA::Object::_duplicate(now.in());
      took = true;
    }
    if (CORBA::is_nil(original_)) {
      original_ = CORBA::Object::_duplicate(object_.in());
      if (hosts_.empty()) hosts_ = hosts_of(original_.in());
    }
    now = CORBA::Object::_duplicate(object_.in());
  }
  if (took)
    trace(first ? "Found the gateway " + reference_ : "Found the gateway " + reference_ + " anew");
  return now._retn();
}

bool never_reached(const CORBA::SystemException& e) { return reached_nobody(e); }

BindResult bind_gateway(ServerKind kind, const std::string& reference, BindFor purpose,
                        const Registered* registered) {
  const bool video = kind == ServerKind::video;
  const bool loading = purpose == BindFor::loading;
  BindResult result;
  CosNaming::NamingContext_var root = naming_root(kind);
  CosNaming::Name_var name = createNSName(reference.c_str());
  if (loading && video) {
    trace("VFS we want to connect to has the name:");
    trace_name(name.in());
  }
  if (CORBA::is_nil(root)) {
    trace("Binding to naming service impossible");
    return result;
  }
  CORBA::Object_var found;
  std::string failure;
  bool unbound = false;
  if (!resolve_name(root.in(), name.in(), found, failure, unbound)) {
    if (failure.empty()) return result;  // written already
    trace(failure);
    if (loading) trace(std::string("Can't bind to ") + (video ? "VFS" : "AS") + " proxy server");
    // A name not bound yet is no failure of the gateway: the server is
    // registered detached, and the administrator may start its gateway and
    // register it again. A name that resolves to a gateway that does not
    // answer is refused.
    if (unbound && !loading) result.status = server_status::not_attached;
    return result;
  }
  return loading ? check_loaded(kind, reference, found.in(), registered)
                 : check_registered(kind, reference, found.in());
}

VideoStatus ask_video_status(const std::shared_ptr<Gateway>& gateway, bool with_address) {
  static const copy_steps::Labels create{
      [](long code, const std::string& reason) {
        return "Error VFS create_client: " + std::to_string(code) + ": " + reason;
      },
      "Exception during VFS create_client:"};
  VideoStatus out;
  copy_steps::VideoClient client;
  if (!client.open(gateway, create)) return out;
  copy_steps::run(copy_steps::plain("cmStat"), [&] {
    vfs_CMStatOut_var stat;
    client->cmStat(stat.out());
    out.total_bandwidth = stat->totalBandwidth;
    out.current_bandwidth = stat->currentBandwidth;
    if (stat->freeSpace._d() == vfs_DISC_VAR)
      out.free_space = joined_free_space(stat->freeSpace.var().high, stat->freeSpace.var().low);
    out.ok = true;
  });
  if (out.ok && with_address)
    copy_steps::run(copy_steps::labelled("getVFSIPAddress"), [&] {
      CORBA::String_var address = client->getVFSIPAddress();
      out.address = address.in();
    });
  // Written as its own step, whatever it raises; a client object its gateway
  // did not take back is owed.
  target_closes::give_back_or_owe(client, gateway);
  return out;
}
