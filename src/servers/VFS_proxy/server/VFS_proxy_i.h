// VFS_proxy_i.h -- the gateway's entry object: hands out a client object,
// with its own content-manager connection, to every caller that asks.
#pragma once

#include "VFS_proxy.hh"

#include <string>

class VFS_proxy_i {
 public:
  explicit VFS_proxy_i(const std::string& host);

  // A new client object on host, served one request at a time.
  VFS_proxy_client_ptr create_client();
  // Lets go of a client object of this process; others are left alone.
  void close_client(VFS_proxy_client_ptr client);

 private:
  std::string host;
};

using VFS_proxyVFS_proxy_i = POA_VFS_proxy_tie<VFS_proxy_i>;
