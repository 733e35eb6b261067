// records.cpp -- record copies between the interface and the library, under
// the field rules of utils.h.
#include "records.h"

#include "utils.h"

namespace records {

namespace {

// The raising form: a time with no library pair throws Reject {REJECT_BAD_TIME_ARG, "BAD TIME
// ARG"} out of whichever record conversion called it.
MsmTime to_lib(const Playgate::TimeU& t) { return Utils::timeU2msmTime(t); }
// A pair equal to one of the six reserved pairs comes back as a symbolic constant; any other comes
// back as a plain seconds and nanoseconds value.
Playgate::TimeU from_lib(const MsmTime& t) { return Utils::msmTime2timeU(t); }

}  // namespace

// Fills the holder in three layers: texts in names, records in rights that point at those texts,
// and list that points at rights. The holder must therefore stay alive, and must not be resized,
// until the library call is done.
void access_to_library(const MSMPlayer::AccessRightSeq& in, AccessListOut& out) {
  const CORBA::ULong n = in.length();
  out.names.assign(n, std::string());
  out.rights.assign(n, MsmAccessRight{});
  for (CORBA::ULong k = 0; k < n; ++k) {
    // A null name becomes the empty text, so every record points at a real string.
    out.names[k] = in[k].name.in() ? in[k].name.in() : "";
    out.rights[k].access = in[k].access;
    out.rights[k].op = conv::access_op_to_library(static_cast<unsigned long>(in[k].op));
  }
  // The names stay where they are from here on.
  for (CORBA::ULong k = 0; k < n; ++k) out.rights[k].name = &out.names[k][0];
  out.list.MsmAccessList_len = n;
  // An empty sequence gives length 0 and a null array rather than a pointer into an empty vector.
  out.list.MsmAccessList_val = n ? out.rights.data() : nullptr;
}

// The _var frees the new sequence if anything throws before _retn hands ownership to the caller.
MSMPlayer::AccessRightSeq* access_from_library(const MsmAccessList& in) {
  MSMPlayer::AccessRightSeq_var out = new MSMPlayer::AccessRightSeq;
  out->length(in.MsmAccessList_len);
  for (u_int k = 0; k < in.MsmAccessList_len; ++k) {
    const MsmAccessRight& r = in.MsmAccessList_val[k];
    out[k].name = CORBA::string_dup(r.name ? r.name : "");
    // access keeps only its low 16 bits, e.g. 70000 reads back as 4464.
    out[k].access = conv::short_of(r.access);
    out[k].op = static_cast<MSMPlayer::AccessOp>(conv::access_op_of(r.op));
  }
  return out._retn();
}

// The type is cast straight across, while the way back maps numbers outside 0 to 3 to
// PERSIST_NONE; only terminateDate can raise here.
MsmPersistence persistence_to_library(const MSMPlayer::Persistence& in) {
  MsmPersistence out{};
  out.type = static_cast<MsmPersistenceType>(in.type);
  out.terminateDate = to_lib(in.terminateDate);
  return out;
}

MSMPlayer::Persistence persistence_from_library(const MsmPersistence& in) {
  MSMPlayer::Persistence out;
  out.type = static_cast<MSMPlayer::PersistenceType>(conv::persistence_type_of(in.type));
  out.terminateDate = from_lib(in.terminateDate);
  return out;
}

// The range test comes before the lookup, so e.g. 2 gives "PLAYPOSITION" while -1 or 4 never index
// the table.
const char* persistence_name(long type) {
  static const char* const names[] = {"NONE", "PLAYLIST", "PLAYPOSITION", "PLAYCURDATE"};
  return type >= 0 && type <= 3 ? names[type] : "UNKNOWN";
}

// Sizing both vectors before any item is written keeps names[k] and items[k] paired for
// item_to_library. list is reset so that no array from an earlier use lingers.
void start_playlist(PlaylistOut& out, size_t n) {
  out.names.assign(n, std::string());
  out.items.assign(n, MsmItem{});
  out.list = MsmPlaylist{};
}

// k must be below the n given to start_playlist, as the vectors are indexed unchecked. A title's
// text is only stored here; its pointer is set by finish_playlist once every item is in.
void item_to_library(const MSMPlayer::Item& in, size_t k, PlaylistOut& out) {
  MsmItem& item = out.items[k];
  switch (in._d()) {
    case MSMPlayer::ITEM_TITLE: {
      const MSMPlayer::TitleItem& t = in.titleItem();
      MsmTitleItem& o = item.MsmItem_u.titleItem;
      item.type = MSM_ITEM_TITLE;
      out.names[k] = t.titleName.in() ? t.titleName.in() : "";
      o.itemDuration = to_lib(t.itemDuration);
      o.startOffset = to_lib(t.startOffset);
      o.playDuration = to_lib(t.playDuration);
      o.joinInDuration = to_lib(t.joinInDuration);
      o.isTimeLocked = t.isTimeLocked ? 1 : 0;
      o.playClosestSpeed = t.playClosestSpeed ? 1 : 0;
      o.maxBitRate = t.maxBitRate;
      o.videoPid = t.videoPid;
      o.audioPid = t.audioPid;
      break;
    }
    case MSMPlayer::ITEM_DEADAIR: {
      const MSMPlayer::DeadAirItem& d = in.deadAirItem();
      item.type = MSM_ITEM_DEAD_AIR;
      item.MsmItem_u.deadAirItem.itemDuration = to_lib(d.itemDuration);
      item.MsmItem_u.deadAirItem.joinInDuration = to_lib(d.joinInDuration);
      break;
    }
    default:
      // reject never returns, so the build stops with items[k] still as start_playlist zeroed it.
      Utils::reject(Playgate::REJECT_BAD_ITEM_TYPE, "BAD ITEM TYPE");
  }
}

// Must follow every item_to_library call, since the title pointers it takes point into names.
void finish_playlist(const MSMPlayer::Playlist& in, PlaylistOut& out) {
  MsmPlaylist& l = out.list;
  l.modstamp = to_lib(in.modstamp);
  l.isLoop = in.isLoop ? 1 : 0;
  l.editStartPosition = to_lib(in.editStartPosition);
  l.editDuration = to_lib(in.editDuration);
  l.listStartPosition = to_lib(in.listStartPosition);
  l.listDuration = to_lib(in.listDuration);
  for (size_t k = 0; k < out.items.size(); ++k)
    if (out.items[k].type == MSM_ITEM_TITLE)
      out.items[k].MsmItem_u.titleItem.titleName = &out.names[k][0];
  l.items.items_len = static_cast<u_int>(out.items.size());
  l.items.items_val = out.items.empty() ? nullptr : out.items.data();
}

// conv::item_type_of reads any type other than 0 as dead air, so such an item is copied from the
// deadAirItem member of the union.
MSMPlayer::Playlist* playlist_from_library(const MsmPlaylist& in) {
  MSMPlayer::Playlist_var out = new MSMPlayer::Playlist;
  out->items.length(in.items.items_len);
  for (u_int k = 0; k < in.items.items_len; ++k) {
    const MsmItem& item = in.items.items_val[k];
    if (conv::item_type_of(item.type) == MSMPlayer::ITEM_TITLE) {
      const MsmTitleItem& t = item.MsmItem_u.titleItem;
      MSMPlayer::TitleItem o;
      o.titleName = CORBA::string_dup(t.titleName ? t.titleName : "");
      o.itemDuration = from_lib(t.itemDuration);
      o.startOffset = from_lib(t.startOffset);
      o.playDuration = from_lib(t.playDuration);
      o.joinInDuration = from_lib(t.joinInDuration);
      o.isTimeLocked = conv::flag_of(t.isTimeLocked);
      o.playClosestSpeed = conv::flag_of(t.playClosestSpeed);
      o.maxBitRate = t.maxBitRate;
      o.videoPid = conv::short_of(t.videoPid);
      o.audioPid = conv::short_of(t.audioPid);
      out->items[k].titleItem(o);
    } else {
      const MsmDeadAirItem& d = item.MsmItem_u.deadAirItem;
      // Built whole, so that no member is ever copied unset.
      const MSMPlayer::DeadAirItem o{from_lib(d.itemDuration), from_lib(d.joinInDuration)};
      out->items[k].deadAirItem(o);
    }
  }
  out->modstamp = from_lib(in.modstamp);
  out->isLoop = conv::flag_of(in.isLoop);
  out->editStartPosition = from_lib(in.editStartPosition);
  out->editDuration = from_lib(in.editDuration);
  out->listStartPosition = from_lib(in.listStartPosition);
  out->listDuration = from_lib(in.listDuration);
  return out._retn();
}

// Each enumerated field goes through a conv rule that turns an unknown library number into a valid
// interface value, e.g. a play state of 7 becomes PLAYSTATE_PLAY.
MSMPlayer::PlayStatus* play_status_from_library(const MsmPlayStatus& in) {
  MSMPlayer::PlayStatus_var out = new MSMPlayer::PlayStatus;
  out->info = CORBA::string_dup(in.info ? in.info : "");
  out->pausePending = conv::flag_of(in.pausePending);
  out->pausePosition = from_lib(in.pausePosition);
  out->currentState = static_cast<MSMPlayer::PlayState>(conv::play_state_of(in.currentState));
  out->currentSpeed = Utils::smcSpeed2speed(in.currentSpeed);
  out->currentDate = from_lib(in.currentDate);
  out->currentPosition = from_lib(in.currentPosition);
  return out._retn();
}

Playgate::Title* title_from_library(const MsmTitle& in) {
  Playgate::Title_var out = new Playgate::Title;
  out->name = CORBA::string_dup(in.name ? in.name : "");
  for (int k = 0; k < Playgate::N_SPEEDS; ++k) out->speedScale[k] = conv::short_of(in.speedScale[k]);
  out->maxBitRate = in.maxBitRate;
  out->totalPlayDuration = from_lib(in.totalPlayDuration);
  out->format = CORBA::string_dup(in.format ? in.format : "");
  // One pidInfo element per library entry; null texts in an entry become empty texts.
  out->pidInfo.length(in.pidInfo.pidInfo_len);
  for (u_int k = 0; k < in.pidInfo.pidInfo_len; ++k) {
    const MsmPidInfo& p = in.pidInfo.pidInfo_val[k];
    out->pidInfo[k].pid = conv::short_of(p.pid);
    out->pidInfo[k].type = CORBA::string_dup(p.type ? p.type : "");
    out->pidInfo[k].languages = CORBA::string_dup(p.languages ? p.languages : "");
  }
  out->videoPid = conv::short_of(in.videoPid);
  out->audioPid = conv::short_of(in.audioPid);
  out->titleType = static_cast<Playgate::TitleType>(conv::title_type_of(in.titleType));
  out->playableDuration = from_lib(in.playableDuration);
  return out._retn();
}

Playgate::TitleList* title_list_from_library(const MsmTitleList& in) {
  Playgate::TitleList_var out = new Playgate::TitleList;
  out->isMore = conv::flag_of(in.isMore);
  out->val.length(in.val.val_len);
  for (u_int k = 0; k < in.val.val_len; ++k)
    out->val[k] = CORBA::string_dup(in.val.val_val[k] ? in.val.val_val[k] : "");
  return out._retn();
}

}  // namespace records
