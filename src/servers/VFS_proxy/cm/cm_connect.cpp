// cm_connect.cpp -- creating, renewing and closing a content-manager
// connection, and its call time-out.
#include "cm_handle.h"
#include "cm_time.h"
#include "rpc_client.h"
#include "whole_call.h"

#include <memory>
#include <new>

namespace {

// A connection to host's content manager with AUTH_SYS credentials; null
// with the failure's code in code.
CLIENT* connect_client(const char* host, const struct timeval& timeout, int& code) {
  CLIENT* client = rpc::create_client(host, CM_PROGRAM, CM_VERSION, timeout);
  if (!client) {
    // The failed creation is recorded for this thread, and cmGetRpcCode(nullptr) reads it back as
    // 1000 + its status.
    code = cmGetRpcCode(nullptr);
    return nullptr;
  }
  AUTH* auth = authunix_create_default();
  if (!auth) {
    // Without credentials the new connection is given up, and the status becomes
    // CMSTATUS_NO_MEMORY.
    rpc::destroy_client(client);
    code = CMSTATUS_NO_MEMORY;
    return nullptr;
  }
  rpc::set_auth(client, auth);
  return client;
}

}  // namespace

void cm_renew_if_cut(CmHandle* cm) {
  if (!rpc::cut_by_deadline(cm->client)) return;
  // Starts at TIMEOUT and is kept if the query fails. Otherwise the shut connection's time-out
  // carries over to the new one.
  struct timeval tv = TIMEOUT;
  clnt_control(cm->client, CLGET_TIMEOUT, reinterpret_cast<char*>(&tv));
  int code = 0;
  CLIENT* fresh = connect_client(cm->host.c_str(), tv, code);
  // If reconnecting fails, the shut connection stays and the failure code is dropped.
  if (!fresh) return;
  rpc::destroy_client(cm->client);
  cm->client = fresh;
}

int cmClientCreate(const char* host, CmHandle** out) {
  if (!out) return CMSTATUS_BAD_ARGS;
  *out = nullptr;
  if (!host) return CMSTATUS_BAD_ARGS;
  // The unique_ptr frees the handle on every early return; release hands it over only on success.
  std::unique_ptr<CmHandle> cm(new (std::nothrow) CmHandle);
  if (!cm) return CMSTATUS_NO_MEMORY;
  try {
    cm->host = host;
  } catch (const std::bad_alloc&) {
    return CMSTATUS_NO_MEMORY;
  }
  int code = 0;
  cm->client = connect_client(host, TIMEOUT, code);
  if (!cm->client) return code;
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
  // The conversion refuses times the handle cannot hold, such as negative ones, and those report
  // CMSTATUS_FAILED just like a refused CLSET_TIMEOUT.
  if (!cm_timeval_of(*timeout, tv) ||
      !clnt_control(cm->client, CLSET_TIMEOUT, reinterpret_cast<char*>(&tv)))
    return CMSTATUS_FAILED;
  return CMSTATUS_SUCCESS;
}
