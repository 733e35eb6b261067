// cm_connect.cpp -- creating and closing a content-manager connection, and
// its call time-out.
#include "cm_handle.h"
#include "cm_time.h"

#include <netdb.h>
#include <netinet/in.h>
#include <rpc/rpcb_clnt.h>

#include <memory>
#include <new>

namespace {

// The program's port from host's rpcbind, and the connection made to that
// port on host itself. rpcbind answers with the address it finds best for
// the caller, which on one machine serving several loopback hosts is always
// 127.0.0.1; the port is what the registration really holds.
CLIENT* client_on_host(const char* host) {
  netconfig* nconf = getnetconfigent("tcp");
  if (!nconf) {
    rpc_createerr.cf_stat = RPC_UNKNOWNPROTO;
    return nullptr;
  }
  CLIENT* client = nullptr;
  sockaddr_storage found{};
  netbuf registered{sizeof found, sizeof found, &found};
  if (rpcb_getaddr(CM_PROGRAM, CM_VERSION, nconf, &registered, host)) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (found.ss_family == AF_INET && getaddrinfo(host, nullptr, &hints, &res) == 0 && res) {
      sockaddr_in to = *reinterpret_cast<const sockaddr_in*>(res->ai_addr);
      to.sin_port = reinterpret_cast<const sockaddr_in*>(&found)->sin_port;
      netbuf address{sizeof to, sizeof to, &to};
      client = clnt_tli_create(RPC_ANYSOCK, nconf, &address, CM_PROGRAM, CM_VERSION, 0, 0);
    } else {
      rpc_createerr.cf_stat = RPC_UNKNOWNHOST;
    }
    if (res) freeaddrinfo(res);
  }
  freenetconfigent(nconf);
  return client;
}

}  // namespace

int cmClientCreate(const char* host, CmHandle** out) {
  if (!out) return CMSTATUS_BAD_ARGS;
  *out = nullptr;
  if (!host) return CMSTATUS_BAD_ARGS;
  std::unique_ptr<CmHandle> cm(new (std::nothrow) CmHandle);
  if (!cm) return CMSTATUS_NO_MEMORY;
  try {
    cm->host = host;
  } catch (const std::bad_alloc&) {
    return CMSTATUS_NO_MEMORY;
  }
  cm->client = client_on_host(host);
  if (!cm->client) return cmGetRpcCode(nullptr);

  if (cm->client->cl_auth) auth_destroy(cm->client->cl_auth);
  cm->client->cl_auth = authunix_create_default();
  if (!cm->client->cl_auth) {
    clnt_destroy(cm->client);
    return CMSTATUS_NO_MEMORY;
  }
  // A fresh client's total time-out is not defined until its first call;
  // setting the stubs' own value makes cmRpcGetTimeout true from the start
  // and changes nothing else.
  struct timeval tv = TIMEOUT;
  clnt_control(cm->client, CLSET_TIMEOUT, reinterpret_cast<char*>(&tv));
  *out = cm.release();
  return CMSTATUS_SUCCESS;
}

int cmClientClose(CmHandle* cm) {
  if (!cm) return CMSTATUS_SUCCESS;
  if (cm->client) {
    if (cm->client->cl_auth) auth_destroy(cm->client->cl_auth);
    cm->client->cl_auth = nullptr;
    clnt_destroy(cm->client);
  }
  delete cm;
  return CMSTATUS_SUCCESS;
}

int cmRpcGetTimeout(CmHandle* cm, CMTime* timeout) {
  if (!timeout || !cm || !cm->client) return CMSTATUS_BAD_ARGS;
  struct timeval tv{};
  if (!clnt_control(cm->client, CLGET_TIMEOUT, reinterpret_cast<char*>(&tv)))
    return CMSTATUS_FAILED;
  *timeout = cm_time_of(tv);
  return CMSTATUS_SUCCESS;
}

int cmRpcSetTimeout(CmHandle* cm, CMTime* timeout) {
  if (!timeout || !cm || !cm->client) return CMSTATUS_BAD_ARGS;
  struct timeval tv = cm_timeval_of(*timeout);
  if (!clnt_control(cm->client, CLSET_TIMEOUT, reinterpret_cast<char*>(&tv)))
    return CMSTATUS_FAILED;
  return CMSTATUS_SUCCESS;
}
