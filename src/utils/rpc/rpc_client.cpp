// rpc_client.cpp -- client creation, RPC statuses and texts shared by the
// ONC RPC client libraries.
#include "rpc_client.h"

#include <climits>
#include <mutex>

namespace rpc {

namespace {

// clnt_sperror and clnt_spcreateerror format into one buffer shared by the
// whole process: each use holds this lock until the text is copied out.
std::mutex text_lock;

// enum clnt_stat has enumerators of 16 and more, so its range holds at
// least 0 to 31 (five bits): those numbers may be cast to it.
constexpr long clnt_stat_max = 31;
static_assert(RPC_FAILED >= 16, "enum clnt_stat's range holds 0 to 31");

// Each thread's last RPC text; what error_text hands out points into it.
thread_local std::string last_text;

char* keep(const char* text) {
  last_text = text ? text : "";
  return last_text.data();
}

}  // namespace

CLIENT* create_client(const char* host, rpcprog_t program, rpcvers_t version,
                      const struct timeval& timeout) {
  CLIENT* client = clnt_create(host, program, version, "tcp");
  if (!client) return nullptr;
  // A fresh client's total time-out is not defined until its first call.
  struct timeval tv = timeout;
  clnt_control(client, CLSET_TIMEOUT, reinterpret_cast<char*>(&tv));
  return client;
}

void set_auth(CLIENT* client, AUTH* auth) {
  if (client->cl_auth) auth_destroy(client->cl_auth);
  client->cl_auth = auth;
}

void destroy_client(CLIENT* client) {
  if (!client) return;
  if (client->cl_auth) auth_destroy(client->cl_auth);
  client->cl_auth = nullptr;
  clnt_destroy(client);
}

struct rpc_err last_error(CLIENT* client) {
  struct rpc_err err{};
  clnt_geterr(client, &err);
  return err;
}

int failure_code(CLIENT* client) {
  if (client) return 1000 + static_cast<int>(last_error(client).re_status);
  return 1000 + static_cast<int>(rpc_createerr.cf_stat);
}

char* error_text(CLIENT* client, const std::string& host, int code, const char* create_prefix) {
  const long status = static_cast<long>(code) - 1000;
  if (!client) {
    std::lock_guard<std::mutex> hold(text_lock);
    return keep(clnt_spcreateerror(create_prefix));
  }
  if (static_cast<long>(last_error(client).re_status) == status) {
    std::lock_guard<std::mutex> hold(text_lock);
    return keep(clnt_sperror(client, host.c_str()));
  }
  // A number beyond enum clnt_stat's range must not be cast to it; libtirpc
  // has this text for any status it does not know.
  if (status < 0 || status > clnt_stat_max) return keep("RPC: (unknown error code)");
  // clnt_sperrno's texts are constants; no lock needed.
  return keep(clnt_sperrno(static_cast<enum clnt_stat>(status)));
}

struct timeval timeval_of(int sec, int nsec) {
  struct timeval tv;
  tv.tv_sec = sec;
  tv.tv_usec = nsec / 1000;
  return tv;
}

void split_timeval(const struct timeval& tv, int& sec, int& nsec) {
  sec = tv.tv_sec > INT_MAX ? INT_MAX : tv.tv_sec < INT_MIN ? INT_MIN : static_cast<int>(tv.tv_sec);
  nsec = tv.tv_usec >= 0 && tv.tv_usec < 1000000 ? static_cast<int>(tv.tv_usec * 1000) : 0;
}

}  // namespace rpc
