// VFS_proxy_i.cpp -- making and letting go of client objects.
#include "VFS_proxy_i.h"

#include "VFS_proxy_client_i.h"
#include "broker.h"
#include "trace.h"

#include <memory>

namespace {

// The count of a servant, less the one that looking it up added.
std::string count_of(PortableServer::ServantBase* servant) {
  return std::to_string(servant->_refcount_value() - 1);
}

}  // namespace

VFS_proxy_i::VFS_proxy_i(const std::string& h) : host(h) {
  trace("VFS_proxy_i::VFS_proxy_i(" + host + ")");
}

VFS_proxy_client_ptr VFS_proxy_i::create_client() {
  trace("VFS_proxy_i::cmClientCreate");
  auto impl = std::make_unique<VFS_proxy_client_i>(host);  // raises without a connection
  auto* tie = new VFS_proxy_clientVFS_proxy_client_i(impl.release(), true);
  CORBA::Object_var ref = broker::activate(broker::serial_poa(), tie);
  return VFS_proxy_client::_narrow(ref.in());
}

void VFS_proxy_i::close_client(VFS_proxy_client_ptr client) {
  if (CORBA::is_nil(client)) return;
  PortableServer::ServantBase* local = broker::local_servant(broker::serial_poa(), client);
  // Only a client object of ours is let go, never the entry or shut-down object.
  if (local && !dynamic_cast<POA_VFS_proxy_client*>(local)) {
    local->_remove_ref();
    local = nullptr;
  }
  if (!local) {
    // Another process's object: the dispatch's one reference is all we hold.
    trace("VFS_proxy_i:: close_client refCount=1");
    trace("VFS_proxy_i:: close_client refCount=1");
    return;
  }
  trace("VFS_proxy_i:: close_client refCount=" + count_of(local));
  broker::deactivate(broker::serial_poa(), local);
  trace("VFS_proxy_i:: close_client refCount=" + count_of(local));
  local->_remove_ref();  // the last count: the servant goes, and its connection with it
}
