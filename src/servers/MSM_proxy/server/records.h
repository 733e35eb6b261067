// records.h -- the player's and the title's records, copied field by field
// between the interface's types and the stream manager's library records.
//
// Records going to the library point into texts that the holder owns, so
// nothing is left to free by hand when a call fails. Records coming back are
// new interface records that the caller owns (a _var takes them).
#pragma once

#include "MSM.hh"
#include "msm_client.h"

#include <string>
#include <vector>

namespace records {

// An access list for msmPlayerSetAccess.
struct AccessListOut {
  std::vector<std::string> names;
  std::vector<MsmAccessRight> rights;
  MsmAccessList list{};
};
void access_to_library(const MSMPlayer::AccessRightSeq& in, AccessListOut& out);
MSMPlayer::AccessRightSeq* access_from_library(const MsmAccessList& in);

// Reject {27, "BAD TIME ARG"} for a time with no library pair.
MsmPersistence persistence_to_library(const MSMPlayer::Persistence& in);
MSMPlayer::Persistence persistence_from_library(const MsmPersistence& in);
// "NONE" ... "PLAYCURDATE"; "UNKNOWN" for a number the interface cannot name.
const char* persistence_name(long type);

// A playlist for msmPlayerSetPlaylist, built item by item so that the
// caller can trace each one.
struct PlaylistOut {
  std::vector<std::string> names;  // one per item, empty for dead air
  std::vector<MsmItem> items;
  MsmPlaylist list{};
};
// Room for n items; the pointers into it are set by finish_playlist.
void start_playlist(PlaylistOut& out, size_t n);
// Item k. Reject {37, "BAD ITEM TYPE"} for a kind the library has no
// record for, {27, ...} for a time with no pair.
void item_to_library(const MSMPlayer::Item& in, size_t k, PlaylistOut& out);
// The list's own fields, then the item array wired in.
void finish_playlist(const MSMPlayer::Playlist& in, PlaylistOut& out);
MSMPlayer::Playlist* playlist_from_library(const MsmPlaylist& in);

MSMPlayer::PlayStatus* play_status_from_library(const MsmPlayStatus& in);

Playgate::Title* title_from_library(const MsmTitle& in);
Playgate::TitleList* title_list_from_library(const MsmTitleList& in);

}  // namespace records
