// msm_versions.cpp -- the calls whose records differ between the protocol's
// versions, and the version 1 lookup by name through the player list.
#include "msm_connection.h"

#include <new>
#include <string>
#include <vector>

namespace msm {

namespace {

// Allocates n zero-filled records with calloc, so any field not set later reads as zero. For n ==
// 0 it returns null without allocating, and callers must treat that null as an empty array rather
// than as a failure.
template <typename T>
T* zeroed(size_t n) {
  return n == 0 ? nullptr : static_cast<T*>(std::calloc(n, sizeof(T)));
}

// The create of version 1 (procedure 2).
int create_1(_Playgate* pg, const char* name, MsmTime time, MsmPlayer& player) {
  // The name is copied because the argument record takes a non-const char pointer; the copy lives
  // until the stub returns.
  std::string copy(name);
  msm_player_create_1_argument arg{};
  arg.name = copy.data();
  arg.time = time;
  MsmPlayerReturn reply{};
  const enum clnt_stat rpc = msm_player_create_1(&arg, &reply, pg->client);
  MsmPlayer id{};
  // take_arm combines the RPC result and the reply's status into one status. The new id goes to
  // the caller only on MSM_SUCCESS, so a failed create leaves player as it was.
  const int status = take_arm(pg, rpc, MSM_XDR(MsmPlayerReturn), reply, reply.MsmPlayerReturn_u.player, id);
  if (status == MSM_SUCCESS) copy_id(player, id);
  return status;
}

}  // namespace

int lookup_1(_Playgate* pg, const char* name, MsmTime time, MsmLookupOption option,
             MsmPlayer& player) {
  // A plain create skips the list walk. Every other option first searches the player list by name.
  if (option == MSM_LOOKUP_CREATE) return create_1(pg, name, time, player);
  MsmPlayerList* list = nullptr;
  const int listed = msmPlayerList(pg, &list);
  if (listed != MSM_SUCCESS) return listed;
  bool found = false;
  MsmPlayer match{};
  // The first player in the server's order whose information text is the name.
  for (u_int i = 0; i < list->MsmPlayerList_len && !found; ++i) {
    MsmPlayStatus* status = nullptr;
    // A player whose status cannot be read is skipped, so one failing player does not make the
    // whole lookup fail.
    if (msmPlayerGetPlayStatus(pg, list->MsmPlayerList_val[i], &status) != MSM_SUCCESS) continue;
    // A null information text compares as the empty string, so with name "" such a player matches.
    if (std::strcmp(status->info ? status->info : "", name) == 0) {
      copy_id(match, list->MsmPlayerList_val[i]);
      found = true;
    }
    // The status is freed on every pass, including the matching one, because the id was already
    // copied out of the list.
    msmPlayerPlayStatusFree(status);
  }
  msmPlayerListFree(list);
  // When a player is found, FIND and FIND_OR_CREATE break out to hand back its id. When none is
  // found, FIND gives MSM_NO_SUCH_PLAYER and FIND_OR_CREATE creates one. CREATE_EXCLUSIVE refuses
  // an existing name with MSM_PLAYER_ACTIVE. Any other option value creates, whatever the search
  // found.
  switch (option) {
    case MSM_LOOKUP_FIND:
      if (!found) return MSM_NO_SUCH_PLAYER;
      break;
    case MSM_LOOKUP_FIND_OR_CREATE:
      if (!found) return create_1(pg, name, time, player);
      break;
    case MSM_LOOKUP_CREATE_EXCLUSIVE:
      return found ? MSM_PLAYER_ACTIVE : create_1(pg, name, time, player);
    default:
      return create_1(pg, name, time, player);
  }
  copy_id(player, match);
  return MSM_SUCCESS;
}

int set_playlist(_Playgate* pg, const MsmPlayer player, const MsmPlaylist& playlist) {
  MsmReturn status = MSM_FAILED;
  enum clnt_stat rpc;
  // Versions other than 1 send the caller's playlist as it is. Only version 1 needs its records
  // rebuilt in the older layout.
  if (pg->version != MSM_VERSION_1) {
    msm_player_setplaylist_2_argument arg{};
    copy_id(arg.player, player);
    arg.playlist = playlist;
    rpc = msm_player_setplaylist_2(&arg, &status, pg->client);
    return status_of(pg, rpc, status);
  }
  msm_player_setplaylist_1_argument arg{};
  copy_id(arg.player, player);
  MsmPlaylist_1& out = arg.playlist;
  out.modstamp = playlist.modstamp;
  out.isLoop = playlist.isLoop;
  out.editStartPosition = playlist.editStartPosition;
  out.editDuration = playlist.editDuration;
  out.listStartPosition = playlist.listStartPosition;
  out.listDuration = playlist.listDuration;
  const u_int n = playlist.items.items_len;
  // The vector owns only the item array, for the length of the call. The title strings it points
  // to remain the caller's.
  std::vector<MsmItem_1> items;
  try {
    items.resize(n);
  } catch (const std::bad_alloc&) {
    // An item array too large to allocate becomes MSM_NO_MEM instead of an exception leaving the
    // library.
    return MSM_NO_MEM;
  }
  for (u_int i = 0; i < n; ++i) {
    const MsmItem& from = playlist.items.items_val[i];
    MsmItem_1& to = items[i];
    to.type = from.type;
    if (from.type == MSM_ITEM_TITLE) {
      const MsmTitleItem& t = from.MsmItem_u.titleItem;
      MsmTitleItem_1& u = to.MsmItem_1_u.titleItem;
      u.titleName = t.titleName;  // shared, not copied: only encoded
      u.itemDuration = t.itemDuration;
      u.startOffset = t.startOffset;
      u.playDuration = t.playDuration;
      u.joinInDuration = t.joinInDuration;
      u.isTimeLocked = t.isTimeLocked;
      u.playClosestSpeed = t.playClosestSpeed;
      u.maxBitRate = t.maxBitRate;
    } else if (from.type == MSM_ITEM_DEAD_AIR) {
      to.MsmItem_1_u.deadAirItem = from.MsmItem_u.deadAirItem;
    }
    // Any other kind keeps only its kind, and its encoding then fails.
  }
  out.items.items_len = n;
  // The pointer stays valid because the vector is not resized again before the stub encodes it.
  out.items.items_val = items.data();
  rpc = msm_player_setplaylist_1(&arg, &status, pg->client);
  return status_of(pg, rpc, status);
}

int get_playlist(_Playgate* pg, const MsmPlayer player, MsmTime start, MsmTime duration,
                 MsmPlaylist& playlist) {
  // The same argument record serves both versions' stubs, so it is filled once.
  msm_player_getplaylist_2_argument arg{};
  copy_id(arg.player, player);
  arg.start = start;
  arg.duration = duration;
  if (pg->version != MSM_VERSION_1) {
    MsmPlaylistReturn reply{};
    const enum clnt_stat rpc = msm_player_getplaylist_2(&arg, &reply, pg->client);
    return take_arm(pg, rpc, MSM_XDR(MsmPlaylistReturn), reply, reply.MsmPlaylistReturn_u.playlist,
                    playlist);
  }
  MsmPlaylistReturn_1 reply{};
  const enum clnt_stat rpc = msm_player_getplaylist_1(&arg, &reply, pg->client);
  MsmPlaylist_1 old{};
  const int status = take_arm(pg, rpc, MSM_XDR(MsmPlaylistReturn_1), reply,
                              reply.MsmPlaylistReturn_1_u.playlist, old);
  if (status != MSM_SUCCESS) return status;
  const u_int n = old.items.items_len;
  MsmItem* items = zeroed<MsmItem>(n);
  if (n && !items) {
    // The decoded reply must be released on this path too, or its item array and names would be
    // lost.
    release(MSM_XDR(MsmPlaylist_1), old);
    return MSM_NO_MEM;
  }
  for (u_int i = 0; i < n; ++i) {
    MsmItem_1& from = old.items.items_val[i];
    MsmItem& to = items[i];
    to.type = from.type;
    if (from.type == MSM_ITEM_TITLE) {
      MsmTitleItem_1& u = from.MsmItem_1_u.titleItem;
      MsmTitleItem& t = to.MsmItem_u.titleItem;
      t.titleName = u.titleName;  // moved
      // Nulling the old pointer keeps the release of old below from freeing the name the new item
      // now holds.
      u.titleName = nullptr;
      t.itemDuration = u.itemDuration;
      t.startOffset = u.startOffset;
      t.playDuration = u.playDuration;
      t.joinInDuration = u.joinInDuration;
      t.isTimeLocked = u.isTimeLocked;
      t.playClosestSpeed = u.playClosestSpeed;
      t.maxBitRate = u.maxBitRate;
      // Version 1 items carry no pid fields, so both pids are set to -1.
      t.videoPid = -1;
      t.audioPid = -1;
    } else {
      // Every kind other than a title is copied as a dead-air item.
      to.MsmItem_u.deadAirItem = from.MsmItem_1_u.deadAirItem;
    }
  }
  playlist.modstamp = old.modstamp;
  playlist.isLoop = old.isLoop;
  playlist.editStartPosition = old.editStartPosition;
  playlist.editDuration = old.editDuration;
  playlist.items.items_len = n;
  playlist.items.items_val = items;
  playlist.listStartPosition = old.listStartPosition;
  playlist.listDuration = old.listDuration;
  // Only what was not moved is freed here: the old item array and whatever else the version 1
  // record still points to.
  release(MSM_XDR(MsmPlaylist_1), old);
  return MSM_SUCCESS;
}

int get_title(_Playgate* pg, const char* name, MsmTitle& title) {
  std::string copy(name);
  MsmTitleName arg = copy.data();
  if (pg->version != MSM_VERSION_1) {
    MsmTitleReturn reply{};
    const enum clnt_stat rpc = msm_title_getstatus_2(&arg, &reply, pg->client);
    return take_arm(pg, rpc, MSM_XDR(MsmTitleReturn), reply, reply.MsmTitleReturn_u.title, title);
  }
  MsmTitleReturn_1 reply{};
  const enum clnt_stat rpc = msm_title_getstatus_1(&arg, &reply, pg->client);
  MsmTitle_1 old{};
  const int status =
      take_arm(pg, rpc, MSM_XDR(MsmTitleReturn_1), reply, reply.MsmTitleReturn_1_u.title, old);
  if (status != MSM_SUCCESS) return status;
  title = MsmTitle{};
  title.name = old.name;  // moved
  // Both strings are nulled once moved, so the release below leaves them to the caller's title.
  old.name = nullptr;
  title.format = old.format;
  old.format = nullptr;
  for (int i = 0; i < MSM_NSPEEDS; ++i) title.speedScale[i] = old.speedScale[i];
  title.maxBitRate = old.maxBitRate;
  title.totalPlayDuration = old.totalPlayDuration;
  // The version 1 record's total play duration fills both durations, and the title type is always
  // MSM_TITLE_NORMAL.
  title.playableDuration = old.totalPlayDuration;
  title.titleType = MSM_TITLE_NORMAL;
  title.videoPid = -1;
  title.audioPid = -1;
  release(MSM_XDR(MsmTitle_1), old);
  return MSM_SUCCESS;
}

}  // namespace msm
