// AS_proxy_i.h -- the gateway's entry object: holds the archive server's FTP
// parameters and hands out client objects.
#pragma once

#include "AS_proxy.hh"
#include "config_file.h"
#include "wait_limits.h"

class AS_proxy_i {
 public:
  // limits: how long each client object's sessions wait for the archive.
  AS_proxy_i(const std::string& ip, unsigned port, const std::string& dir,
             const std::string& user, const std::string& password, WaitLimits limits = {});

  // A new client object, after a test login; raises the login's exception.
  AS_proxy_client_ptr create_client();
  // Gives a client object back: it is deactivated and destroyed. Nil, or an
  // object that is no client object of this process, changes nothing.
  void close_client(AS_proxy_client_ptr client);

 private:
  FtpParams params_;
  WaitLimits limits_;
};

using AS_proxyAS_proxy_i = POA_AS_proxy_tie<AS_proxy_i>;
