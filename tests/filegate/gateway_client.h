// gateway_client.h -- what the gateway's end-to-end tests share: client
// objects of a running filegate and the requests the main server sends.
#pragma once

#include "VFS_proxy.hh"
#include "filegate.h"
#include "raised.h"
#include "requests.h"

#include <string>

namespace gw {

// A new client object of the gateway.
inline VFS_proxy_client_ptr client_of(bed::Filegate& gate) {
  CORBA::Object_var obj = gate.entry();
  VFS_proxy_var vfs = VFS_proxy::_narrow(obj.in());
  return vfs->create_client();
}

// The content-manager status of a gateway exception raised by call().
template <typename Call>
int gateway_code(Call call, std::string* reason = nullptr) {
  return bed::raised_code<VFS_proxy::VFS_proxy_exception>(call, reason, -1);
}

}  // namespace gw
