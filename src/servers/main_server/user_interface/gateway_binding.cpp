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

// Registration: the gateway must answer, and a video server must tell its
// free space. A gateway whose process is gone is, to the server, one whose
// object does not exist.
BindResult check_registered(ServerKind kind, CORBA::Object_ptr found) {
  const bool video = kind == ServerKind::video;
  BindResult result;
  trace("Invoking narrow");
  auto gateway = std::make_shared<Gateway>();
  try {
    gateway->object = narrowed(kind, found);
    if (CORBA::is_nil(gateway->object) || !broker::exists(gateway->object)) {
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
BindResult check_loaded(ServerKind kind, CORBA::Object_ptr found) {
  const std::string proxy = kind == ServerKind::video ? "VFS_proxy" : "AS_proxy";
  BindResult result;
  auto gateway = std::make_shared<Gateway>();
  try {
    gateway->object = narrowed(kind, found);
  } catch (const CORBA::SystemException& e) {
    trace("Exception during narrow:" + describe(e));
    return result;
  } catch (const CORBA::Exception&) {
    trace("Unexpected exception during narrow.");
    return result;
  }
  if (CORBA::is_nil(gateway->object)) {
    // Not a gateway of that kind: nothing to ask.
    trace("Can't check if " + proxy + " server exist");
    return result;
  }
  try {
    if (gateway->object->_non_existent()) return result;
  } catch (const CORBA::SystemException& e) {
    trace("Can't check if " + proxy + " server exist! ");
    trace(describe(e));
    return result;
  } catch (const CORBA::Exception&) {
    trace("Can't check if " + proxy + " server exist");
    return result;
  }
  result.gateway = std::move(gateway);
  result.status = server_status::idle;
  return result;
}

}  // namespace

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
  try {
    found = root->resolve(name.in());
  } catch (const CosNaming::NamingContext::NotFound&) {
    failure = "Object not found";
    unbound = true;
  } catch (const CosNaming::NamingContext::CannotProceed&) {
    failure = "CannotProceed exception caught";
  } catch (const CosNaming::NamingContext::InvalidName&) {
    failure = "InvalidName exception caught";
  } catch (const CORBA::SystemException& e) {
    failure = "System exception caught: " + describe(e);
  } catch (const CORBA::Exception&) {
    trace("Unexpected exception!!!");
    return result;
  }
  if (!failure.empty()) {
    trace(failure);
    if (loading) trace(std::string("Can't bind to ") + (video ? "VFS" : "AS") + " proxy server");
    // A name not bound yet is no failure of the gateway: the server is
    // registered detached, and the administrator may start its gateway and
    // register it again. A name that resolves to a gateway that does not
    // answer is refused.
    if (unbound && !loading) result.status = server_status::not_attached;
    return result;
  }
  return loading ? check_loaded(kind, found.in()) : check_registered(kind, found.in());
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
