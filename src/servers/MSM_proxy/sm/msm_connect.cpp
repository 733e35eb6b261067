// msm_connect.cpp -- opening a stream-manager connection (version and
// credentials), renewing one a deadline shut, closing it, and its call
// time-out.
#include "msm_connection.h"
#include "rpc_client.h"
#include "whole_call.h"

#include <memory>
#include <new>

namespace {

// What every stub passes with its call until playgateSetTimeout.
constexpr struct timeval default_timeout = {25, 0};

// Procedure 1 on the client's present version: the status and the kind of
// credentials, or the RPC failure.
enum clnt_stat ask_auth_type(CLIENT* client, MsmReturn& status, MsmAuthType& type) {
  MsmAuthTypeReturn reply{};
  const enum clnt_stat rpc = msm_server_authtype_2(nullptr, &reply, client);
  status = reply.status;
  type = reply.MsmAuthTypeReturn_u.authType;
  msm::release(MSM_XDR(MsmAuthTypeReturn), reply);
  return rpc;
}

// Version 2 when the server answers it; else the highest version a version
// mismatch names, when that is 1 or 2.
int determine_server_version(_Playgate* pg) {
  pg->version = MSM_VERSION_2;
  MsmReturn status = 0;
  MsmAuthType type = 0;
  const enum clnt_stat rpc = ask_auth_type(pg->client, status, type);
  if (rpc == RPC_SUCCESS) return MSM_SUCCESS;
  if (rpc == RPC_PROGVERSMISMATCH) {
    const rpcvers_t high = rpc::last_error(pg->client).re_vers.high;
    if (high == MSM_VERSION_1 || high == MSM_VERSION_2) {
      rpcvers_t version = high;
      if (clnt_control(pg->client, CLSET_VERS, reinterpret_cast<char*>(&version))) {
        pg->version = static_cast<int>(high);
        return MSM_SUCCESS;
      }
    }
  }
  return msmGetRpcCode(pg);
}

// DES credentials for the server's network name, time synchronised with the
// host. Without a key of ours this fails (5): there is no weaker fallback.
int set_des(_Playgate* pg) {
  rpc::set_auth(pg->client, nullptr);
  char netname[MAXNETNAMELEN + 1] = {};
  if (!host2netname(netname, pg->host.c_str(), nullptr)) return MSM_NO_NETNAME;
  AUTH* auth = authdes_seccreate(netname, 60, pg->host.c_str(), nullptr);
  if (!auth) return MSM_DES_AUTH_FAILED;
  rpc::set_auth(pg->client, auth);
  return MSM_SUCCESS;
}

// Asks the server which credentials it wants and gives them to the client.
int set_credentials(_Playgate* pg) {
  MsmReturn status = 0;
  MsmAuthType type = 0;
  if (ask_auth_type(pg->client, status, type) != RPC_SUCCESS) return msmGetRpcCode(pg);
  if (status != MSM_SUCCESS) return msm::peer_status(status);
  pg->authType = type;
  switch (type) {
    case MSM_AUTH_SYS: {
      AUTH* auth = authunix_create_default();
      if (!auth) return MSM_NO_MEM;
      rpc::set_auth(pg->client, auth);
      return MSM_SUCCESS;
    }
    case MSM_AUTH_DES:
      return set_des(pg);
    case MSM_AUTH_KERB:
      return MSM_KERBEROS_UNSUPPORTED;
    default:
      return MSM_SUCCESS;  // no credentials asked for
  }
}

// The connection of pg (its host set) made: client, version and
// credentials; on failure the client made so far is closed.
int open_on(_Playgate* pg, const struct timeval& timeout) {
  pg->client = rpc::create_client(pg->host.c_str(), MSM_PROGRAM, MSM_VERSION_2, timeout);
  if (!pg->client) return msmGetRpcCode(nullptr);
  int status = determine_server_version(pg);
  if (status == MSM_SUCCESS) status = set_credentials(pg);
  if (status != MSM_SUCCESS) {
    rpc::destroy_client(pg->client);
    pg->client = nullptr;
  }
  return status;
}

}  // namespace

void msm::renew_if_cut(_Playgate* pg) {
  if (!rpc::cut_by_deadline(pg->client)) return;
  struct timeval tv = default_timeout;
  clnt_control(pg->client, CLGET_TIMEOUT, reinterpret_cast<char*>(&tv));
  MsmConnection fresh;
  try {
    fresh.host = pg->host;
  } catch (const std::bad_alloc&) {
    return;
  }
  if (open_on(&fresh, tv) != MSM_SUCCESS) return;
  rpc::destroy_client(pg->client);
  pg->client = fresh.client;
  pg->version = fresh.version;
  pg->authType = fresh.authType;
}

int playgateOpen(const char* host, _Playgate** connection) {
  if (!connection) return MSM_BADARG;
  *connection = nullptr;
  if (!host) return MSM_BADARG;
  std::unique_ptr<MsmConnection> pg(new (std::nothrow) MsmConnection);
  if (!pg) return MSM_NO_MEM;
  try {
    pg->host = host;
  } catch (const std::bad_alloc&) {
    return MSM_NO_MEM;
  }
  const int status = open_on(pg.get(), default_timeout);
  if (status != MSM_SUCCESS) return status;
  *connection = pg.release();
  return MSM_SUCCESS;
}

int playgateClose(_Playgate* pg) {
  if (!pg) return MSM_SUCCESS;
  rpc::destroy_client(pg->client);
  delete pg;
  return MSM_SUCCESS;
}

int playgateGetVersion(_Playgate* pg, int* version) {
  if (!pg || !version) return MSM_BADARG;
  *version = pg->version;
  return MSM_SUCCESS;
}

int playgateGetTimeout(_Playgate* pg, MsmTime* time) {
  if (!msm::usable(pg) || !time) return MSM_BADARG;
  struct timeval tv{};
  if (!clnt_control(pg->client, CLGET_TIMEOUT, reinterpret_cast<char*>(&tv))) return MSM_FAILED;
  rpc::split_timeval(tv, time->sec, time->nsec);
  return MSM_SUCCESS;
}

int playgateSetTimeout(_Playgate* pg, MsmTime time) {
  if (!msm::usable(pg)) return MSM_BADARG;
  struct timeval tv{};
  if (!rpc::timeval_of(time.sec, time.nsec, tv) ||
      !clnt_control(pg->client, CLSET_TIMEOUT, reinterpret_cast<char*>(&tv)))
    return MSM_FAILED;
  return MSM_SUCCESS;
}
