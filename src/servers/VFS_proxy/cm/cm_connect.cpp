// cm_connect.cpp -- creating and closing a content-manager connection, and
// its call time-out.
#include "cm_handle.h"
#include "cm_time.h"
#include "rpc_client.h"

#include <memory>
#include <new>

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
  cm->client = rpc::create_client(host, CM_PROGRAM, CM_VERSION, TIMEOUT);
  if (!cm->client) return cmGetRpcCode(nullptr);
  AUTH* auth = authunix_create_default();
  if (!auth) {
    rpc::destroy_client(cm->client);
    return CMSTATUS_NO_MEMORY;
  }
  rpc::set_auth(cm->client, auth);
  *out = cm.release();
  return CMSTATUS_SUCCESS;
}

int cmClientClose(CmHandle* cm) {
  if (!cm) return CMSTATUS_SUCCESS;
  rpc::destroy_client(cm->client);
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
  struct timeval tv{};
  if (!cm_timeval_of(*timeout, tv) ||
      !clnt_control(cm->client, CLSET_TIMEOUT, reinterpret_cast<char*>(&tv)))
    return CMSTATUS_FAILED;
  return CMSTATUS_SUCCESS;
}
