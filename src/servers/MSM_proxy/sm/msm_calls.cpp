// msm_calls.cpp -- the library's player and title calls: one protocol
// procedure each, the reply's status handed back and its value handed over.
#include "msm_connection.h"

#include <string>

namespace {

using msm::box;
using msm::copy_id;
using msm::status_of;
using msm::take_arm;

// A connection that can call, made anew if a deadline shut it.
bool usable(_Playgate* pg) {
  // Checks the record and its client before renewing, because renewal asks the client whether a
  // deadline cut it; a null or closed connection gives false, and every caller answers BADARG.
  if (!msm::usable(pg)) return false;
  // A failed renewal still returns true, so the call goes out on the cut client and fails through
  // the RPC layer rather than with BADARG.
  msm::renew_if_cut(pg);
  return true;
}

// Longest accepted player name in bytes, without its terminator: a 128-byte name passes and a
// 129-byte one gives INFO_TOO_LONG.
constexpr size_t max_name = 128;

}  // namespace

int msmPlayerLookup(_Playgate* pg, const char* name, MsmTime time, MsmLookupOption option,
                    MsmPlayer* player) {
  // The result address is tested before the connection, so a null player address is BADARG even
  // when the connection is closed.
  if (!player || !usable(pg)) return MSM_BADARG;
  const char* text = name ? name : "";
  // strnlen stops after max_name + 1 bytes, so a long or unterminated name is read no further than
  // one byte past the limit.
  if (strnlen(text, max_name + 1) > max_name) return MSM_INFO_TOO_LONG;
  // A version 1 server takes its own lookup path; the length check above applies on both versions.
  if (pg->version == MSM_VERSION_1) return msm::lookup_1(pg, text, time, option, *player);
  // The stub's argument holds a non-const char pointer, so the name is copied into a string that
  // lives until the call returns.
  std::string copy(text);
  msm_player_lookup_2_argument arg{};
  arg.name = copy.data();
  arg.time = time;
  arg.option = option;
  MsmPlayerReturn reply{};
  const enum clnt_stat rpc = msm_player_lookup_2(&arg, &reply, pg->client);
  MsmPlayer id{};
  // On success the reply's id arm is copied into id; on any other status take_arm has already
  // released the reply.
  const int status = take_arm(pg, rpc, MSM_XDR(MsmPlayerReturn), reply, reply.MsmPlayerReturn_u.player, id);
  // *player changes only on success, so a failed lookup leaves the caller's id as it was.
  if (status == MSM_SUCCESS) copy_id(*player, id);
  return status;
}

int msmPlayerCreate(_Playgate* pg, const char* name, MsmTime time, MsmPlayer* player) {
  // Create is a lookup with MSM_LOOKUP_CREATE, so it shares the name length limit and the version
  // 1 path.
  return msmPlayerLookup(pg, name, time, MSM_LOOKUP_CREATE, player);
}

int msmPlayerDelete(_Playgate* pg, const MsmPlayer player) {
  if (!player || !usable(pg)) return MSM_BADARG;
  // The stub takes a non-const id, so the caller's const bytes are copied into a local first.
  MsmPlayer id;
  copy_id(id, player);
  // This starting value is read only when the RPC succeeds; on an RPC failure status_of returns
  // the RPC code instead.
  MsmReturn status = MSM_FAILED;
  const enum clnt_stat rpc = msm_player_delete_2(id, &status, pg->client);
  return status_of(pg, rpc, status);
}

int msmPlayerList(_Playgate* pg, MsmPlayerList** list) {
  // The result address is tested first and cleared before any other check, so the caller finds
  // null after every later failure, a closed connection included.
  if (!list) return MSM_BADARG;
  *list = nullptr;
  if (!usable(pg)) return MSM_BADARG;
  MsmPlayerListReturn reply{};
  // The list procedure takes no argument, hence the null argument pointer.
  const enum clnt_stat rpc = msm_player_list_2(nullptr, &reply, pg->client);
  MsmPlayerList value{};
  const int status = take_arm(pg, rpc, MSM_XDR(MsmPlayerListReturn), reply, reply.MsmPlayerListReturn_u.list, value);
  // box allocates the heap record that the caller later gives to msmPlayerListFree; if that
  // allocation fails, the decoded list is released and NO_MEM returned.
  return box(status, MSM_XDR(MsmPlayerList), value, list);
}

// Releases the decoded strings and arrays, then the record itself; a null record gives success.
int msmPlayerListFree(MsmPlayerList* list) { return msm::free_record(MSM_XDR(MsmPlayerList), list); }

int msmPlayerSetAccess(_Playgate* pg, const MsmPlayer player, const MsmAccessList* list) {
  if (!player || !list || !usable(pg)) return MSM_BADARG;
  msm_player_setaccess_2_argument arg{};
  copy_id(arg.player, player);
  // Assignment copies the record's members only; anything they point to stays the caller's and is
  // sent straight from it.
  arg.list = *list;
  MsmReturn status = MSM_FAILED;
  const enum clnt_stat rpc = msm_player_setaccess_2(&arg, &status, pg->client);
  return status_of(pg, rpc, status);
}

int msmPlayerGetAccess(_Playgate* pg, const MsmPlayer player, MsmAccessList** list) {
  if (!list) return MSM_BADARG;
  *list = nullptr;
  if (!player || !usable(pg)) return MSM_BADARG;
  MsmPlayer id;
  copy_id(id, player);
  MsmAccessListReturn reply{};
  const enum clnt_stat rpc = msm_player_getaccess_2(id, &reply, pg->client);
  MsmAccessList value{};
  const int status = take_arm(pg, rpc, MSM_XDR(MsmAccessListReturn), reply, reply.MsmAccessListReturn_u.list, value);
  return box(status, MSM_XDR(MsmAccessList), value, list);
}

int msmPlayerAccessFree(MsmAccessList* list) { return msm::free_record(MSM_XDR(MsmAccessList), list); }

int msmPlayerSetPersistence(_Playgate* pg, const MsmPlayer player, const MsmPersistence* persistence) {
  if (!player || !persistence || !usable(pg)) return MSM_BADARG;
  msm_player_setpersistence_2_argument arg{};
  copy_id(arg.player, player);
  arg.persistence = *persistence;
  MsmReturn status = MSM_FAILED;
  const enum clnt_stat rpc = msm_player_setpersistence_2(&arg, &status, pg->client);
  return status_of(pg, rpc, status);
}

int msmPlayerGetPersistence(_Playgate* pg, const MsmPlayer player, MsmPersistence** persistence) {
  if (!persistence) return MSM_BADARG;
  *persistence = nullptr;
  if (!player || !usable(pg)) return MSM_BADARG;
  MsmPlayer id;
  copy_id(id, player);
  MsmPersistenceReturn reply{};
  const enum clnt_stat rpc = msm_player_getpersistence_2(id, &reply, pg->client);
  MsmPersistence value{};
  const int status = take_arm(pg, rpc, MSM_XDR(MsmPersistenceReturn), reply,
                              reply.MsmPersistenceReturn_u.persistence, value);
  return box(status, MSM_XDR(MsmPersistence), value, persistence);
}

int msmPlayerPersistenceFree(MsmPersistence* persistence) {
  return msm::free_record(MSM_XDR(MsmPersistence), persistence);
}

int msmPlayerSetPlaylist(_Playgate* pg, const MsmPlayer player, const MsmPlaylist* playlist) {
  if (!player || !playlist || !usable(pg)) return MSM_BADARG;
  // set_playlist picks the procedure for the connection's version, so the caller passes the same
  // record on either version.
  return msm::set_playlist(pg, player, *playlist);
}

int msmPlayerGetPlaylist(_Playgate* pg, const MsmPlayer player, MsmTime start, MsmTime duration,
                         MsmPlaylist** playlist) {
  if (!playlist) return MSM_BADARG;
  *playlist = nullptr;
  if (!player || !usable(pg)) return MSM_BADARG;
  MsmPlaylist value{};
  // get_playlist fills value on success; box then moves it to the heap or releases it.
  const int status = msm::get_playlist(pg, player, start, duration, value);
  return box(status, MSM_XDR(MsmPlaylist), value, playlist);
}

int msmPlayerPlaylistFree(MsmPlaylist* playlist) { return msm::free_record(MSM_XDR(MsmPlaylist), playlist); }

int msmPlayerSetConnect(_Playgate* pg, const MsmPlayer player, const MsmConnect* connect) {
  if (!player || !usable(pg)) return MSM_BADARG;
  // The stub's fields are non-const char pointers, which a string literal cannot initialise in
  // C++; a static array gives a writable empty text that outlives the call.
  static char empty[] = "";
  msm_player_setconnect_2_argument arg{};
  copy_id(arg.player, player);
  if (connect) {
    arg.connect = *connect;
  } else {
    // With no record, empty texts and a zero rate are sent in its place.
    arg.connect.destTiAddr = empty;
    arg.connect.encap = empty;
    arg.connect.rate = 0;
  }
  MsmReturn status = MSM_FAILED;
  const enum clnt_stat rpc = msm_player_setconnect_2(&arg, &status, pg->client);
  return status_of(pg, rpc, status);
}

int msmPlayerGetConnect(_Playgate* pg, const MsmPlayer player, MsmConnect** connect) {
  if (!connect) return MSM_BADARG;
  *connect = nullptr;
  if (!player || !usable(pg)) return MSM_BADARG;
  MsmPlayer id;
  copy_id(id, player);
  MsmConnectReturn reply{};
  const enum clnt_stat rpc = msm_player_getconnect_2(id, &reply, pg->client);
  MsmConnect value{};
  const int status = take_arm(pg, rpc, MSM_XDR(MsmConnectReturn), reply, reply.MsmConnectReturn_u.connect, value);
  return box(status, MSM_XDR(MsmConnect), value, connect);
}

int msmPlayerConnectFree(MsmConnect* connect) { return msm::free_record(MSM_XDR(MsmConnect), connect); }

int msmPlayerPlay(_Playgate* pg, const MsmPlayer player, MsmSpeed speed, MsmTime t1, MsmTime t2,
                  MsmTime t3) {
  if (!player || !usable(pg)) return MSM_BADARG;
  msm_player_play_2_argument arg{};
  copy_id(arg.player, player);
  arg.speed = speed;
  arg.t1 = t1;
  arg.t2 = t2;
  arg.t3 = t3;
  MsmReturn status = MSM_FAILED;
  const enum clnt_stat rpc = msm_player_play_2(&arg, &status, pg->client);
  return status_of(pg, rpc, status);
}

int msmPlayerPause(_Playgate* pg, const MsmPlayer player, MsmTime position, MsmTime* pauseTime) {
  if (!player || !usable(pg)) return MSM_BADARG;
  msm_player_pause_2_argument arg{};
  copy_id(arg.player, player);
  arg.position = position;
  MsmPauseReturn reply{};
  const enum clnt_stat rpc = msm_player_pause_2(&arg, &reply, pg->client);
  // The time is a plain pair, so it is copied out directly, with no heap record or Free call.
  MsmTime value{};
  const int status = take_arm(pg, rpc, MSM_XDR(MsmPauseReturn), reply, reply.MsmPauseReturn_u.time, value);
  // pauseTime is optional; when it is null the reply's time is dropped.
  if (status == MSM_SUCCESS && pauseTime) *pauseTime = value;
  return status;
}

int msmPlayerResume(_Playgate* pg, const MsmPlayer player, MsmSpeed speed, MsmTime time) {
  if (!player || !usable(pg)) return MSM_BADARG;
  msm_player_resume_2_argument arg{};
  copy_id(arg.player, player);
  arg.speed = speed;
  arg.time = time;
  MsmReturn status = MSM_FAILED;
  const enum clnt_stat rpc = msm_player_resume_2(&arg, &status, pg->client);
  return status_of(pg, rpc, status);
}

int msmPlayerGetPlayStatus(_Playgate* pg, const MsmPlayer player, MsmPlayStatus** playStatus) {
  if (!playStatus) return MSM_BADARG;
  *playStatus = nullptr;
  if (!player || !usable(pg)) return MSM_BADARG;
  MsmPlayer id;
  copy_id(id, player);
  MsmPlayStatusReturn reply{};
  const enum clnt_stat rpc = msm_player_getplaystatus_2(id, &reply, pg->client);
  MsmPlayStatus value{};
  const int status = take_arm(pg, rpc, MSM_XDR(MsmPlayStatusReturn), reply,
                              reply.MsmPlayStatusReturn_u.playStatus, value);
  return box(status, MSM_XDR(MsmPlayStatus), value, playStatus);
}

int msmPlayerPlayStatusFree(MsmPlayStatus* playStatus) {
  return msm::free_record(MSM_XDR(MsmPlayStatus), playStatus);
}

int msmTitleGetStatus(_Playgate* pg, const char* name, MsmTitle** title) {
  if (!title) return MSM_BADARG;
  *title = nullptr;
  // Unlike a player lookup, a null title name is BADARG, not the empty name.
  if (!name || !usable(pg)) return MSM_BADARG;
  MsmTitle value{};
  const int status = msm::get_title(pg, name, value);
  return box(status, MSM_XDR(MsmTitle), value, title);
}

int msmTitleStatusFree(MsmTitle* title) { return msm::free_record(MSM_XDR(MsmTitle), title); }

int msmTitleList(_Playgate* pg, const char* startName, int count, MsmTitleList** list) {
  if (!list) return MSM_BADARG;
  *list = nullptr;
  if (!usable(pg)) return MSM_BADARG;
  // A null start name is sent as the empty name; the string keeps the text alive for the stub's
  // non-const field.
  std::string start(startName ? startName : "");
  msm_title_list_2_argument arg{};
  arg.startName = start.data();
  // count is passed through unchanged; no check is made on it here.
  arg.count = count;
  MsmTitleListReturn reply{};
  // Procedure 18 on either version: a version 1 server answers that it has none.
  const enum clnt_stat rpc = msm_title_list_2(&arg, &reply, pg->client);
  MsmTitleList value{};
  const int status = take_arm(pg, rpc, MSM_XDR(MsmTitleListReturn), reply,
                              reply.MsmTitleListReturn_u.titleList, value);
  return box(status, MSM_XDR(MsmTitleList), value, list);
}

int msmTitleListFree(MsmTitleList* list) { return msm::free_record(MSM_XDR(MsmTitleList), list); }
