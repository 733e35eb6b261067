// VFS_proxy_i.cpp -- making and letting go of client objects.
#include "VFS_proxy_i.h"

#include "VFS_proxy_client_i.h"
#include "broker.h"
#include "trace.h"

#include <memory>

VFS_proxy_i::VFS_proxy_i(const std::string& h) : host(h) {
  trace("VFS_proxy_i::VFS_proxy_i(" + host + ")");
}

VFS_proxy_client_ptr VFS_proxy_i::create_client() {
  trace("VFS_proxy_i::cmClientCreate");
  auto impl = std::make_unique<VFS_proxy_client_i>(host);  // raises without a connection
  auto* tie = new VFS_proxy_clientVFS_proxy_client_i(impl.release(), true);
  // A random id: the reference is its caller's alone.
  CORBA::Object_var ref = broker::activate_random(broker::serial_poa(), tie);
  if (CORBA::is_nil(ref)) throw CORBA::NO_RESOURCES();  // the servant and its connection are gone
  return VFS_proxy_client::_narrow(ref.in());
}

void VFS_proxy_i::close_client(VFS_proxy_client_ptr client) {
  if (CORBA::is_nil(client)) return;
  auto trace_count = [](unsigned long count) {
    trace("VFS_proxy_i:: close_client refCount=" + std::to_string(count));
  };
  // Only a client object of ours is let go, never the entry or shut-down object.
  auto* local = broker::local_servant_as<POA_VFS_proxy_client>(broker::serial_poa(), client);
  if (!local) {
    // Another process's object: the dispatch's one reference is all we hold.
    trace_count(1);
    trace_count(1);
    return;
  }
  broker::retire(broker::serial_poa(), local, trace_count);  // its connection goes with it
}
