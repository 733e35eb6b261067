// msm_client.h -- the stream manager's client library: one call per protocol
// procedure over ONC RPC (program 100236, version 2, else 1, TCP), with the
// credentials the server asks for.
//
// No call throws. Every function that returns an int returns a status:
//   0            success
//   1 to 58      the stream manager's refusal, passed through unchanged, or
//                one the library sets itself: 2 bad argument (a null
//                connection or result address), 3 no memory, 4 and 5 the
//                DES credentials could not be made, 7 and 57 a version 1
//                lookup, 18 a player name of more than 128 bytes, 21 the
//                server asks for Kerberos
//   1000 + n     the call or the client creation did not complete; n is the
//                RPC layer's clnt_stat (1002 an undecodable reply, 1005 timed
//                out, 1009 no common version, 1010 no such procedure)
// Records and lists are rpcgen's from msm_prot.h: a list is {X_len, X_val}.
// A value result is a new heap record that the caller owns and gives back
// with the matching ...Free call; on any failure the result pointer is set
// to null. A connection is used by one thread at a time.
#pragma once

#include "msm_prot.h"

// One connection to one stream manager: made by playgateOpen, given up (and
// freed) by playgateClose. Opaque to callers.
struct MsmConnection;
typedef struct MsmConnection _Playgate;

inline constexpr int nMsmReturnNames = 59;
// The status names, indexed by status 0 to 58 ("SUCCESS" ... "UNKNOWN USER").
extern const char* const msmReturnNames[nMsmReturnNames];

// Connection. host: a host name or dotted address. On 0, *connection is the
// new connection; otherwise it is null and nothing is left allocated.
int playgateOpen(const char* host, _Playgate** connection);
// Destroys the credentials and the RPC client and frees the record; null is
// accepted. Always 0.
int playgateClose(_Playgate* connection);
// The protocol version in use, 2 or 1.
int playgateGetVersion(_Playgate* connection, int* version);
// The call time-out, which bounds each call as a whole (its request and
// every byte of its answer): past it the connection is shut, the call
// fails with 1005, and the next call connects anew (version and
// credentials asked again). nsec is a multiple of 1000. 1 when the RPC
// client cannot tell it.
int playgateGetTimeout(_Playgate* connection, MsmTime* time);
// Sets the call time-out to sec and nsec / 1000 microseconds; it then
// replaces the 25-second default for every call. 1 when refused.
int playgateSetTimeout(_Playgate* connection, MsmTime time);

// Players. A player id is its 12 bytes, all significant (zero bytes too).
// Lookup options: MSM_LOOKUP_FIND, _FIND_OR_CREATE, _CREATE_EXCLUSIVE,
// _CREATE. A null name counts as the empty name.
int msmPlayerLookup(_Playgate* connection, const char* name, MsmTime time,
                    MsmLookupOption option, MsmPlayer* player);
int msmPlayerCreate(_Playgate* connection, const char* name, MsmTime time, MsmPlayer* player);
int msmPlayerDelete(_Playgate* connection, const MsmPlayer player);
int msmPlayerList(_Playgate* connection, MsmPlayerList** list);
int msmPlayerListFree(MsmPlayerList* list);
int msmPlayerSetAccess(_Playgate* connection, const MsmPlayer player, const MsmAccessList* list);
int msmPlayerGetAccess(_Playgate* connection, const MsmPlayer player, MsmAccessList** list);
int msmPlayerAccessFree(MsmAccessList* list);
int msmPlayerSetPersistence(_Playgate* connection, const MsmPlayer player,
                            const MsmPersistence* persistence);
int msmPlayerGetPersistence(_Playgate* connection, const MsmPlayer player,
                            MsmPersistence** persistence);
int msmPlayerPersistenceFree(MsmPersistence* persistence);
int msmPlayerSetPlaylist(_Playgate* connection, const MsmPlayer player, const MsmPlaylist* playlist);
int msmPlayerGetPlaylist(_Playgate* connection, const MsmPlayer player, MsmTime start,
                         MsmTime duration, MsmPlaylist** playlist);
int msmPlayerPlaylistFree(MsmPlaylist* playlist);
// A null record sends empty texts and rate 0.
int msmPlayerSetConnect(_Playgate* connection, const MsmPlayer player, const MsmConnect* connect);
int msmPlayerGetConnect(_Playgate* connection, const MsmPlayer player, MsmConnect** connect);
int msmPlayerConnectFree(MsmConnect* connect);
int msmPlayerPlay(_Playgate* connection, const MsmPlayer player, MsmSpeed speed, MsmTime t1,
                  MsmTime t2, MsmTime t3);
// pauseTime may be null; it is set only on 0.
int msmPlayerPause(_Playgate* connection, const MsmPlayer player, MsmTime position,
                   MsmTime* pauseTime);
int msmPlayerResume(_Playgate* connection, const MsmPlayer player, MsmSpeed speed, MsmTime time);
int msmPlayerGetPlayStatus(_Playgate* connection, const MsmPlayer player, MsmPlayStatus** status);
int msmPlayerPlayStatusFree(MsmPlayStatus* status);

// Titles. msmTitleList needs a version 2 server (1010 on version 1).
int msmTitleGetStatus(_Playgate* connection, const char* name, MsmTitle** title);
int msmTitleStatusFree(MsmTitle* title);
int msmTitleList(_Playgate* connection, const char* startName, int count, MsmTitleList** list);
int msmTitleListFree(MsmTitleList* list);

// The text for a status: below 1000 its name ("FAILED" for any number
// outside the table); from 1000 the RPC layer's text, prefixed with the host
// when it is the connection's last failure, bare when it is not, and
// prefixed with "Playgate" (the last failed client creation of this thread)
// when there is no connection. Not the caller's: an RPC text stays valid
// until this thread's next msmErrorMsg.
const char* msmErrorMsg(_Playgate* connection, int status);
// 1000 + the status of the connection's last call, or of this thread's last
// failed client creation when there is no connection.
int msmGetRpcCode(_Playgate* connection);
