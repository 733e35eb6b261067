// msm_connection.h -- what a connection record holds, and the helpers the
// library's files share (private to the library).
#pragma once

#include "msm_client.h"

#include <cstdlib>
#include <cstring>
#include <string>

struct MsmConnection {
  CLIENT* client = nullptr;  // TCP; carries the credentials
  MsmAuthType authType = MSM_AUTH_NONE;
  std::string host;          // as given to playgateOpen; prefix of RPC texts
  int version = MSM_VERSION_2;
};

namespace msm {

inline bool usable(const _Playgate* pg) { return pg && pg->client; }

// A connection that a call's deadline shut takes no more calls: before the
// next call one is made anew in its place (version, credentials and the
// time-out as before). When that fails the old one stays, and the call
// fails at once on it.
void renew_if_cut(_Playgate* pg);

// The stubs want ids they may point into; all 12 bytes are copied.
inline void copy_id(MsmPlayer& to, const MsmPlayer from) { std::memcpy(to, from, MSM_PLAYERLEN); }

template <typename T>
void release(xdrproc_t xdr, T& value) {
  xdr_free(xdr, reinterpret_cast<char*>(&value));
}

// The stream manager's status as it came; a number from 1000 up would read
// as the library's own RPC failure, so it becomes FAILED.
inline int peer_status(MsmReturn status) { return status >= 1000 ? MSM_FAILED : status; }

// A status-only call: the reply's status, or the RPC failure.
inline int status_of(_Playgate* pg, enum clnt_stat rpc, MsmReturn status) {
  return rpc == RPC_SUCCESS ? peer_status(status) : msmGetRpcCode(pg);
}

// A value call's outcome: on 0 the reply's arm moves into value (whose
// strings and arrays are then its own); otherwise the reply is released.
template <typename Reply, typename Arm>
int take_arm(_Playgate* pg, enum clnt_stat rpc, xdrproc_t xdr_reply, Reply& reply, Arm& arm,
             Arm& value) {
  if (rpc != RPC_SUCCESS) {
    // A reply that failed to decode may still hold what was allocated so far.
    release(xdr_reply, reply);
    return msmGetRpcCode(pg);
  }
  const int status = peer_status(reply.status);
  if (status != MSM_SUCCESS) {
    release(xdr_reply, reply);
    return status;
  }
  std::memcpy(&value, &arm, sizeof(Arm));  // records and ids alike
  return MSM_SUCCESS;
}

// Hands a value over as a new heap record: on 0 *result owns it; on any
// failure *result is null and the value is released.
template <typename T>
int box(int status, xdrproc_t xdr_value, T& value, T** result) {
  *result = nullptr;
  if (status != MSM_SUCCESS) return status;
  T* out = static_cast<T*>(std::malloc(sizeof(T)));
  if (!out) {
    release(xdr_value, value);
    return MSM_NO_MEM;
  }
  *out = value;
  *result = out;
  return MSM_SUCCESS;
}

template <typename T>
int free_record(xdrproc_t xdr_value, T* record) {
  if (!record) return MSM_SUCCESS;
  release(xdr_value, *record);
  std::free(record);
  return MSM_SUCCESS;
}

// The version switches: the same records for the caller on either version.
int set_playlist(_Playgate* pg, const MsmPlayer player, const MsmPlaylist& playlist);
int get_playlist(_Playgate* pg, const MsmPlayer player, MsmTime start, MsmTime duration,
                 MsmPlaylist& playlist);
int get_title(_Playgate* pg, const char* name, MsmTitle& title);
// Lookup on a version 1 server, which has no lookup by name.
int lookup_1(_Playgate* pg, const char* name, MsmTime time, MsmLookupOption option,
             MsmPlayer& player);

}  // namespace msm

#define MSM_XDR(type) reinterpret_cast<xdrproc_t>(xdr_##type)
