// rpc_client.cpp -- client creation, RPC statuses and texts shared by the
// ONC RPC client libraries.
#include "rpc_client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <rpc/pmap_prot.h>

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

// The program's TCP port as the rpcbind of host (port 111) holds it, asked
// over a connection of its own each time; 0, with rpc_createerr saying why,
// when there is none. Not libtirpc's rpcb_getaddr: it keeps each host's
// rpcbind address in a cache and frees the entry twice once that address
// no longer answers, which ended the gateway whose video host had dropped
// off the network.
unsigned short registered_port(sockaddr_in host, rpcprog_t program, rpcvers_t version,
                               const struct timeval& timeout) {
  host.sin_port = htons(PMAPPORT);
  int sock = RPC_ANYSOCK;
  CLIENT* binder = clnttcp_create(&host, PMAPPROG, PMAPVERS, &sock, 0, 0);
  if (!binder) return 0;  // rpc_createerr holds the connect's failure
  pmap asked{program, version, IPPROTO_TCP, 0};
  unsigned short port = 0;
  const clnt_stat status =
      clnt_call(binder, PMAPPROC_GETPORT, reinterpret_cast<xdrproc_t>(xdr_pmap),
                reinterpret_cast<char*>(&asked), reinterpret_cast<xdrproc_t>(xdr_u_short),
                reinterpret_cast<char*>(&port), timeout);
  if (status != RPC_SUCCESS) {
    rpc_createerr.cf_stat = RPC_PMAPFAILURE;
    clnt_geterr(binder, &rpc_createerr.cf_error);
    port = 0;
  } else if (port == 0) {
    rpc_createerr.cf_stat = RPC_PROGNOTREGISTERED;
  }
  clnt_destroy(binder);  // closes the connection
  return port;
}

// The connection to the program on host itself, at the port that host's
// rpcbind holds for it: on one machine serving several loopback hosts the
// registration's port is all they share.
CLIENT* client_on_host(const char* host, rpcprog_t program, rpcvers_t version,
                       const struct timeval& timeout) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) {
    if (res) freeaddrinfo(res);
    rpc_createerr.cf_stat = RPC_UNKNOWNHOST;
    return nullptr;
  }
  sockaddr_in to = *reinterpret_cast<const sockaddr_in*>(res->ai_addr);
  freeaddrinfo(res);
  const unsigned short port = registered_port(to, program, version, timeout);
  if (port == 0) return nullptr;
  netconfig* nconf = getnetconfigent("tcp");
  if (!nconf) {
    rpc_createerr.cf_stat = RPC_UNKNOWNPROTO;
    return nullptr;
  }
  to.sin_port = htons(port);
  netbuf address{sizeof to, sizeof to, &to};
  CLIENT* client = clnt_tli_create(RPC_ANYSOCK, nconf, &address, program, version, 0, 0);
  freenetconfigent(nconf);
  return client;
}

}  // namespace

CLIENT* create_client(const char* host, rpcprog_t program, rpcvers_t version,
                      const struct timeval& timeout) {
  CLIENT* client = client_on_host(host, program, version, timeout);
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
