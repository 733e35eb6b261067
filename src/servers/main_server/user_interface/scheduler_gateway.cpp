// scheduler_gateway.cpp -- cmStat through a fresh gateway client.
#include "scheduler_gateway.h"

#include "copy_steps.h"
#include "trace.h"

using copy_steps::exception_text;

sched::Bandwidth ask_bandwidth(const std::shared_ptr<Gateway>& gateway) {
  sched::Bandwidth out;
  if (!gateway) return out;
  VFS_proxy_var proxy;
  try {
    proxy = VFS_proxy::_narrow(gateway->object.in());
  } catch (const CORBA::Exception& e) {
    trace("Exception during narrow:" + exception_text(e));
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
    trace("Exception during VFS create_client:" + exception_text(e));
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
    trace("Exception during :cmStat: " + exception_text(e));
  }
  try {
    proxy->close_client(client.in());
  } catch (const CORBA::Exception& e) {
    trace("Exception during :close_client: " + exception_text(e));
  }
  return out;
}
