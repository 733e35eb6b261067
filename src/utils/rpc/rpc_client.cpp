// rpc_client.cpp -- client creation, RPC statuses and texts shared by the
// ONC RPC client libraries.
#include "rpc_client.h"

#include "binder_question.h"
#include "deadline_watch.h"
#include "fd.h"
#include "socket.h"
#include "whole_call.h"

#include <netdb.h>
#include <netinet/in.h>
#include <rpc/pmap_prot.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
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

// A fresh call number for each question.
std::uint32_t next_xid() {
  static std::atomic<std::uint32_t> xid{static_cast<std::uint32_t>(
      std::chrono::system_clock::now().time_since_epoch().count() ^
      (static_cast<std::uint32_t>(::getpid()) << 16))};
  return xid.fetch_add(1, std::memory_order_relaxed);
}

// Sets this thread's creation failure: a system call's (errno) or the port
// mapper's, with the RPC layer's reason.
void system_failure(const std::error_code& why) {
  rpc_createerr.cf_stat = RPC_SYSTEMERROR;
  rpc_createerr.cf_error.re_status = RPC_SYSTEMERROR;
  rpc_createerr.cf_error.re_errno = why.value();
}
void binder_failure(enum clnt_stat why, int error = 0) {
  rpc_createerr.cf_stat = RPC_PMAPFAILURE;
  rpc_createerr.cf_error.re_status = why;
  rpc_createerr.cf_error.re_errno = error;
}

// The program's TCP port as the rpcbind of host (port 111) holds it, asked
// over a connection of its own each time, the connect, the question and
// every byte of the answer within end, whatever the peer trickles or
// answers to other calls; 0, with rpc_createerr saying why, when there is
// none. Not libtirpc's rpcb_getaddr: it keeps each host's rpcbind address
// in a cache and frees the entry twice once that address no longer
// answers, which ended the gateway whose video host had dropped off the
// network; and its wait starts again with every byte.
unsigned short registered_port(sys::Ipv4 host, rpcprog_t program, rpcvers_t version,
                               clock_type::time_point end) {
  std::error_code why;
  sys::Fd fd = sys::tcp_socket(why);
  if (!fd.valid()) {
    system_failure(why);
    return 0;
  }
  if (!sys::connect_to(fd.get(), host, PMAPPORT, time_left(end), why)) {
    if (why == std::errc::timed_out)
      binder_failure(RPC_TIMEDOUT);
    else
      system_failure(why);  // as the RPC layer's own connect says it
    return 0;
  }
  const std::uint32_t xid = next_xid();
  if (!sys::set_send_limit(fd.get(), std::max(time_left(end), std::chrono::milliseconds(1)), why) ||
      !sys::send_all(fd.get(), getport_call(xid, static_cast<std::uint32_t>(program),
                                            static_cast<std::uint32_t>(version)),
                     why)) {
    binder_failure(why == std::errc::timed_out ? RPC_TIMEDOUT : RPC_CANTSEND, why.value());
    return 0;
  }
  GetportReply reply(xid);
  GetportAnswer answer;
  char buffer[512];
  while (answer.state == GetportAnswer::more) {
    const sys::Wait wait = sys::wait_readable(fd.get(), time_left(end), why);
    if (wait == sys::Wait::timeout) {
      binder_failure(RPC_TIMEDOUT);
      return 0;
    }
    // An error or a hang-up is for the receive to tell.
    if (wait == sys::Wait::failed) {
      binder_failure(RPC_CANTRECV, why.value());
      return 0;
    }
    const long n = sys::receive(fd.get(), buffer, sizeof buffer, why);
    if (n <= 0) {
      binder_failure(RPC_CANTRECV, n < 0 ? why.value() : 0);
      return 0;
    }
    answer = reply.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  if (answer.state == GetportAnswer::failed) {
    binder_failure(answer.status);
    return 0;
  }
  if (answer.state == GetportAnswer::not_registered) {
    rpc_createerr.cf_stat = RPC_PROGNOTREGISTERED;
    return 0;
  }
  return answer.port;
}

// The connection to the program on host itself, at the port that host's
// rpcbind holds for it (on one machine serving several loopback hosts the
// registration's port is all they share), connected within end.
CLIENT* client_on_host(const char* host, rpcprog_t program, rpcvers_t version,
                       clock_type::time_point end) {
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
  const sys::Ipv4 address = ntohl(to.sin_addr.s_addr);
  const unsigned short port = registered_port(address, program, version, end);
  if (port == 0) return nullptr;
  netconfig* nconf = getnetconfigent("tcp");
  if (!nconf) {
    rpc_createerr.cf_stat = RPC_UNKNOWNPROTO;
    return nullptr;
  }
  // Connected here, within the time left: the RPC layer's own connect
  // would wait as long as the system lets it.
  std::error_code why;
  sys::Fd fd = sys::tcp_socket(why);
  if (fd.valid()) bindresvport(fd.get(), nullptr);  // as the RPC layer does; a refusal is no fault
  if (!fd.valid() || !sys::connect_to(fd.get(), address, port, time_left(end), why)) {
    freenetconfigent(nconf);
    system_failure(why);
    return nullptr;
  }
  to.sin_port = htons(port);
  netbuf nb{sizeof to, sizeof to, &to};
  CLIENT* client = clnt_tli_create(fd.get(), nconf, &nb, program, version, 0, 0);
  freenetconfigent(nconf);
  if (!client) return nullptr;  // rpc_createerr says why; fd closes here
  // The client owns the connection from now on and closes it when destroyed.
  clnt_control(client, CLSET_FD_CLOSE, nullptr);
  fd.release();
  if (!bound_whole_calls(client)) {
    clnt_destroy(client);
    rpc_createerr.cf_stat = RPC_UNKNOWNPROTO;
    return nullptr;
  }
  return client;
}

}  // namespace

CLIENT* create_client(const char* host, rpcprog_t program, rpcvers_t version,
                      const struct timeval& timeout) {
  // One bound for the whole creation: the binder's answer and both connects.
  const auto bound = std::chrono::seconds(timeout.tv_sec < 0 ? 0 : timeout.tv_sec) +
                     std::chrono::microseconds(timeout.tv_usec < 0 ? 0 : timeout.tv_usec);
  const clock_type::time_point end =
      clock_type::now() + std::chrono::ceil<std::chrono::milliseconds>(bound);
  CLIENT* client = client_on_host(host, program, version, end);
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
