// requests.h -- the content-manager requests that the main server sends
// through the gateway, for the tests, the benchmark client and the demo.
#pragma once

#include "VFS_proxy.hh"

#include <string>

namespace gw {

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

}  // namespace gw
