// gateway_binding.cpp -- naming-service lookup and gateway checks.
#include "gateway_binding.h"

#include "AS_proxy.hh"
#include "VFS_proxy.hh"
#include "broker.h"
#include "copy_steps.h"
#include "ns_name.h"
#include "ns_root.h"
#include "trace.h"

#include <cstdlib>
#include <sstream>

using broker::describe;

namespace {

// The naming service's root context, or nil with the message written (a
// nil reference writes nothing: "Binding to naming service impossible"
// follows).
CosNaming::NamingContext_ptr naming_root(ServerKind kind) {
  const char* env = std::getenv("NS_IOR_FILE");
  const std::string file = env ? env : "./NS.ior";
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
    const VideoStatus s = ask_video_status(gateway);
    if (!s.ok || s.free_space == -1) {
      trace("Can't update server's capacity");
      return result;
    }
    result.free_space = s.free_space;
  }
  result.gateway = std::move(gateway);
  result.status = server_status::idle;
  return result;
}

// Loading: whether the gateway exists is all that is asked; a video
// server's status is not, so that a content manager that refuses it does
// not make the server and its copies invalid.
BindResult check_loaded(ServerKind kind, const std::string& reference, CORBA::Object_ptr found) {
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
  try {
    if (object->_non_existent()) return result;
  } catch (const CORBA::SystemException& e) {
    trace("Can't check if " + proxy + " server exist! ");
    trace(describe(e));
    return result;
  } catch (const CORBA::Exception&) {
    trace("Can't check if " + proxy + " server exist");
    return result;
  }
  result.gateway = std::make_shared<Gateway>(kind, reference, object._retn());
  result.status = server_status::idle;
  return result;
}

}  // namespace

Gateway::Gateway(ServerKind kind, std::string reference, CORBA::Object_ptr object)
    : kind_(kind), reference_(std::move(reference)), object_(object) {}

CORBA::Object_ptr Gateway::object() const {
  std::lock_guard<std::mutex> g(m_);
  return CORBA::Object::_duplicate(object_.in());
}

CORBA::Object_ptr Gateway::look_up_again(CORBA::Object_ptr gone) {
  {
    std::lock_guard<std::mutex> g(m_);
    // Found anew by another holder since gone was had. (_is_equivalent
    // compares the references here, without a call.)
    if (!CORBA::is_nil(object_) && !object_->_is_equivalent(gone))
      return CORBA::Object::_duplicate(object_.in());
  }
  if (reference_.empty()) return CORBA::Object::_nil();
  trace("The gateway " + reference_ + " is gone: looking its name up again");
  CosNaming::NamingContext_var root = naming_root(kind_);
  if (CORBA::is_nil(root)) {
    trace("Binding to naming service impossible");
    return CORBA::Object::_nil();
  }
  CosNaming::Name_var name = createNSName(reference_.c_str());
  CORBA::Object_var found;
  std::string failure;
  bool unbound = false;
  if (!resolve_name(root.in(), name.in(), found, failure, unbound)) {
    if (!failure.empty()) trace(failure);
    return CORBA::Object::_nil();
  }
  CORBA::Object_var now;
  try {
    // An object of another kind is asked whether it is one (_is_a).
    now = narrowed(kind_, found.in());
  } catch (const CORBA::Exception& e) {
    trace("Exception during narrow:" + describe(e));
    return CORBA::Object::_nil();
  }
  if (CORBA::is_nil(now)) {
    trace(reference_ + " names no " + proxy_word(kind_) + " gateway");
    return CORBA::Object::_nil();
  }
  if (now->_is_equivalent(gone)) {
    trace(reference_ + " still names the gateway that is gone");
    return CORBA::Object::_nil();
  }
  {
    std::lock_guard<std::mutex> g(m_);
    // A holder that found one first keeps it: all go on with one object.
    if (CORBA::is_nil(object_) || object_->_is_equivalent(gone))
      object_ = CORBA::Object::_duplicate(now.in());
    now = CORBA::Object::_duplicate(object_.in());
  }
  trace("Found the gateway " + reference_ + " anew");
  return now._retn();
}

bool gateway_answers(const std::shared_ptr<Gateway>& gateway) {
  if (!gateway) return false;
  CORBA::Object_var object = gateway->object();
  for (bool again = false; !CORBA::is_nil(object); again = true) {
    try {
      if (!object->_non_existent()) return true;
    } catch (const CORBA::SystemException& e) {
      trace("Exception during _non_existent:" + describe(e));
      // A call time-out, or another failure, says nothing of a new object.
      if (!broker::unreachable(e)) return false;
    } catch (const CORBA::Exception& e) {
      trace("Exception during _non_existent:" + describe(e));
      return false;
    }
    if (again) return false;
    object = gateway->look_up_again(object.in());
  }
  return false;
}

BindResult bind_gateway(ServerKind kind, const std::string& reference, BindFor purpose) {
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
  return loading ? check_loaded(kind, reference, found.in())
                 : check_registered(kind, reference, found.in());
}

VideoStatus ask_video_status(const std::shared_ptr<Gateway>& gateway) {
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
  client.close();  // written as its own step, whatever it raises
  return out;
}
