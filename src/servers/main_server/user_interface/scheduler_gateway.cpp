// scheduler_gateway.cpp -- cmStat through a fresh gateway client.
#include "scheduler_gateway.h"

#include "VFS_proxy.hh"
#include "gateway_binding.h"
#include "trace.h"

#include <sstream>

namespace {

std::string text_of(const CORBA::Exception& e) {
  std::ostringstream os;
  os << e._name();
  if (const auto* s = CORBA::SystemException::_downcast(&e)) os << " minor " << s->minor();
  return os.str();
}

}  // namespace

sched::Bandwidth ask_bandwidth(const std::shared_ptr<Gateway>& gateway) {
  sched::Bandwidth out;
  if (!gateway) return out;
  VFS_proxy_var proxy;
  try {
    proxy = VFS_proxy::_narrow(gateway->object.in());
  } catch (const CORBA::Exception& e) {
    trace("Exception during narrow:" + text_of(e));
    return out;
  }
  if (CORBA::is_nil(proxy)) return out;
  VFS_proxy_client_var client;
  try {
    client = proxy->create_client();
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    trace("Error VFS create_client: " + std::to_string(static_cast<int>(e.code)) + ": " +
          e.reason.in());
    return out;
  } catch (const CORBA::Exception& e) {
    trace("Exception during VFS create_client:" + text_of(e));
    return out;
  }
  try {
    vfs_CMStatOut_var stat;
    client->cmStat(stat.out());
    out.total = stat->totalBandwidth;
    out.current = stat->currentBandwidth;
    out.ok = true;
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    trace("Error: " + std::to_string(static_cast<int>(e.code)) + ": cmStat: " + e.reason.in());
  } catch (const CORBA::Exception& e) {
    trace("Exception during :cmStat: " + text_of(e));
  }
  try {
    proxy->close_client(client.in());
  } catch (const CORBA::Exception& e) {
    trace("Exception during :close_client: " + text_of(e));
  }
  return out;
}
