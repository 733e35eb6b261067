// rpc_client.cpp -- client creation, RPC statuses and texts shared by the
// ONC RPC client libraries.
#include "rpc_client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <rpc/rpcb_clnt.h>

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

// The program's port from host's rpcbind, and the connection made to that
// port on host itself. rpcbind answers with the address it finds best for
// the caller, which on one machine serving several loopback hosts is always
// 127.0.0.1; the port is what the registration really holds.
CLIENT* client_on_host(const char* host, rpcprog_t program, rpcvers_t version) {
  netconfig* nconf = getnetconfigent("tcp");
  if (!nconf) {
    rpc_createerr.cf_stat = RPC_UNKNOWNPROTO;
    return nullptr;
  }
  CLIENT* client = nullptr;
  sockaddr_storage found{};
  netbuf registered{sizeof found, sizeof found, &found};
  if (rpcb_getaddr(program, version, nconf, &registered, host)) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (found.ss_family == AF_INET && getaddrinfo(host, nullptr, &hints, &res) == 0 && res) {
      sockaddr_in to = *reinterpret_cast<const sockaddr_in*>(res->ai_addr);
      to.sin_port = reinterpret_cast<const sockaddr_in*>(&found)->sin_port;
      netbuf address{sizeof to, sizeof to, &to};
      client = clnt_tli_create(RPC_ANYSOCK, nconf, &address, program, version, 0, 0);
    } else {
      rpc_createerr.cf_stat = RPC_UNKNOWNHOST;
    }
    if (res) freeaddrinfo(res);
  }
  freenetconfigent(nconf);
  return client;
}

}  // namespace

CLIENT* create_client(const char* host, rpcprog_t program, rpcvers_t version,
                      const struct timeval& timeout) {
  CLIENT* client = client_on_host(host, program, version);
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

bool timeval_of(int sec, int nsec, struct timeval& out) {
  // In 64 bits: a whole second of nanoseconds may push the seconds past
  // INT_MAX, which the reading back could not give.
  const long long micros = static_cast<long long>(sec) * 1000000 + nsec / 1000;
  if (micros < 0 || micros / 1000000 > INT_MAX) return false;
  out.tv_sec = static_cast<time_t>(micros / 1000000);
  out.tv_usec = static_cast<suseconds_t>(micros % 1000000);
  return true;
}

void split_timeval(const struct timeval& tv, int& sec, int& nsec) {
  long long s = tv.tv_sec, us = tv.tv_usec;
  if (us >= 1000000 || us < 0) {
    s += us / 1000000;
    us %= 1000000;
    if (us < 0) {
      us += 1000000;
      --s;
    }
  }
  sec = s > INT_MAX ? INT_MAX : s < INT_MIN ? INT_MIN : static_cast<int>(s);
  nsec = static_cast<int>(us * 1000);
}

}  // namespace rpc
