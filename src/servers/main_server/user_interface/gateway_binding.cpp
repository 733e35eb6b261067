// gateway_binding.cpp -- naming-service lookup and gateway checks.
#include "gateway_binding.h"

#include "AS_proxy.hh"
#include "VFS_proxy.hh"
#include "broker.h"
#include "ns_name.h"
#include "ns_root.h"
#include "trace.h"

#include <cstdlib>
#include <sstream>

namespace {

std::string text_of(const CORBA::Exception& e) {
  std::ostringstream os;
  os << e._name();
  if (const auto* s = CORBA::SystemException::_downcast(&e)) os << " minor " << s->minor();
  return os.str();
}

// The naming service's root context, or nil with the message written.
CosNaming::NamingContext_ptr naming_root() {
  const char* env = std::getenv("NS_IOR_FILE");
  const std::string file = env ? env : "./NS.ior";
  std::string word;
  if (read_first_word(file, word) != WordRead::ok) {
    trace("Can't retrieve Naming Service reference");
    return CosNaming::NamingContext::_nil();
  }
  RootResult root = resolve_root(broker::orb(), word);
  if (root.step != RootStep::ok) {
    trace("Exception during narrow:" + root.exception);
    return CosNaming::NamingContext::_nil();
  }
  return root.context._retn();
}

// The gateway's free space through one client, or -1.
std::int64_t free_space(VFS_proxy_ptr proxy) {
  trace("get VFS proxy client");
  VFS_proxy_client_var client;
  try {
    client = proxy->create_client();
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    trace("Error VFS create_client: " + std::to_string(static_cast<int>(e.code)) + ": " +
          e.reason.in());
    return -1;
  } catch (const CORBA::Exception& e) {
    trace("Exception during VFS create_client:" + text_of(e));
    return -1;
  }
  std::int64_t out = -1;
  try {
    vfs_CMStatOut_var stat;
    client->cmStat(stat.out());
    if (stat->freeSpace._d() == vfs_DISC_VAR)
      out = joined_free_space(stat->freeSpace.var().high, stat->freeSpace.var().low);
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    trace("Error: " + std::to_string(static_cast<int>(e.code)) + ": cmStat: " + e.reason.in());
  } catch (const CORBA::Exception& e) {
    trace("Exception during :cmStat: " + text_of(e));
  }
  trace("close VFS proxy client");
  try {
    proxy->close_client(client.in());
  } catch (const CORBA::Exception& e) {
    trace("Exception during :close_client: " + text_of(e));
  }
  return out;
}

}  // namespace

BindResult bind_gateway(ServerKind kind, const std::string& reference, bool unbound_is_detached) {
  const bool video = kind == ServerKind::video;
  const char* proxy_name = video ? "VFS proxy" : "AS proxy";
  BindResult result;
  CosNaming::NamingContext_var root = naming_root();
  if (CORBA::is_nil(root)) {
    trace("Binding to naming service impossible");
    return result;
  }
  CosNaming::Name_var name = createNSName(reference.c_str());
  CORBA::Object_var found;
  try {
    found = root->resolve(name.in());
  } catch (const CosNaming::NamingContext::NotFound&) {
    trace("Object not found");
    trace(std::string("Can't bind to ") + proxy_name + " server");
    if (unbound_is_detached) result.status = server_status::not_attached;
    return result;
  } catch (const CosNaming::NamingContext::CannotProceed&) {
    trace("CannotProceed exception caught");
    trace(std::string("Can't bind to ") + proxy_name + " server");
    return result;
  } catch (const CosNaming::NamingContext::InvalidName&) {
    trace("InvalidName exception caught");
    trace(std::string("Can't bind to ") + proxy_name + " server");
    return result;
  } catch (const CORBA::Exception& e) {
    trace("System exception caught: " + text_of(e));
    trace(std::string("Can't bind to ") + proxy_name + " server");
    return result;
  }
  trace("Invoking narrow");
  auto gateway = std::make_shared<Gateway>();
  try {
    if (video)
      gateway->object = VFS_proxy::_narrow(found.in());
    else
      gateway->object = AS_proxy::_narrow(found.in());
    if (CORBA::is_nil(gateway->object) || gateway->object->_non_existent()) {
      trace(video ? "Can't bind to VFS_proxy server" : "Can't bind to AS_proxy server");
      return result;
    }
  } catch (const CORBA::Exception& e) {
    trace("Exception during narrow:" + text_of(e));
    return result;
  }
  if (video) {
    VFS_proxy_var proxy = VFS_proxy::_narrow(gateway->object.in());
    result.free_space = free_space(proxy.in());
    if (result.free_space == -1) {
      trace("Can't update server's capacity");
      return result;
    }
  }
  result.gateway = std::move(gateway);
  result.status = server_status::idle;
  return result;
}
