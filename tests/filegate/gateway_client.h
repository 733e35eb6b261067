// gateway_client.h -- what the gateway's end-to-end tests share: client
// objects of a running filegate and the requests the main server sends.
#pragma once

#include "VFS_proxy.hh"
#include "filegate.h"

#include <string>

namespace gw {

// A new client object of the gateway.
inline VFS_proxy_client_ptr client_of(bed::Filegate& gate) {
  CORBA::Object_var obj = gate.entry();
  VFS_proxy_var vfs = VFS_proxy::_narrow(obj.in());
  return vfs->create_client();
}

inline vfs_CMTime time_constant(vfs_CONSTANTS c) {
  vfs_CMTime t;
  t.constant(c);
  return t;
}

// The create request of the main server's copies: flag 88, file type 1,
// created now, never terminated, size not known.
inline vfs_CMCreateIn create_request(const std::string& name) {
  vfs_CMCreateIn in;
  in.name = CORBA::string_dup(name.c_str());
  in.flag = 88;
  in.type = vfs_CMFILETYPE_1;
  in.speed = 1;
  in.format = CORBA::string_dup("mpeg");
  in.rate = 1500000;
  in.createDate = time_constant(vfs_CMTIME_CURRENT);
  in.terminateDate = time_constant(vfs_CMTIME_MAXTIME);
  in.info = CORBA::string_dup("");
  vfs_CMSize size;
  size.constant(vfs_CMPLAYSIZE_DEFAULT);
  in.playsize = size;
  return in;
}

// The open request of a copy from a video server: flag 25, at the start.
inline vfs_CMOpenIn open_request(const std::string& name) {
  vfs_CMOpenIn in;
  in.name = CORBA::string_dup(name.c_str());
  in.flag = 25;
  in.offset.high = 0;
  in.offset.low = 0;
  in.type = vfs_CMFILETYPE_1;
  in.speed = 1;
  in.terminateDate = time_constant(vfs_CMTIME_MAXTIME);
  in.info = CORBA::string_dup("mmvfs-> Data File x, 1 speed opened for read\n");
  vfs_CMSize size;
  size.constant(vfs_CMTIME_ZERO);
  in.playsize = size;
  return in;
}

// The content-manager status of a gateway exception raised by call().
template <typename Call>
int gateway_code(Call call, std::string* reason = nullptr) {
  try {
    call();
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    if (reason) *reason = e.reason.in();
    return static_cast<int>(e.code);
  }
  return -1;
}

}  // namespace gw
