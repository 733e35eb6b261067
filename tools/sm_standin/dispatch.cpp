// dispatch.cpp -- the stand-in's procedures: records in, store calls, records
// and a log line out.
#include "dispatch.h"
#include "record_values.h"
#include "reply_memory.h"

#include <cstring>

namespace smstandin {

namespace {

using standin::alloc;
using standin::dup;
using standin::id_from;
using standin::text;
using standin::time_as;

// Reads the player id from the request's bytes and logs it in hex; returns the line so the caller
// can chain more fields.
Line& id_field(Line& line, const char* bytes) {
  return line.raw("player", id_hex(id_from<PlayerId>(bytes)));
}

// A short form of a playlist for the log: title items as title: followed by the quoted name, and
// any other item type as dead-air, separated by commas.
std::string items_text(const MsmItem* items, u_int n) {
  std::string out = "[";
  for (u_int i = 0; i < n; ++i) {
    if (i) out += ",";
    if (items[i].type == MSM_ITEM_TITLE) out += "title:" + quoted(items[i].MsmItem_u.titleItem.titleName);
    else out += "dead-air";
  }
  return out + "]";
}

// A time pair as {sec,nsec}; 5 s and 0 ns give {5,0}.
std::string pair_text(const MsmTime& t) {
  return "{" + std::to_string(t.sec) + "," + std::to_string(t.nsec) + "}";
}

// Every field of every item, so that tests see each value that arrived:
// title items as times, flags, bit rate and pids, dead air as its two times.
std::string item_fields_text(const MsmItem* items, u_int n) {
  std::string out = "[";
  for (u_int i = 0; i < n; ++i) {
    // Items are separated by ';' because the fields within an item are separated by spaces.
    if (i) out += ";";
    if (items[i].type == MSM_ITEM_TITLE) {
      const MsmTitleItem& t = items[i].MsmItem_u.titleItem;
      out += pair_text(t.itemDuration) + " " + pair_text(t.startOffset) + " " +
             pair_text(t.playDuration) + " " + pair_text(t.joinInDuration) + " " +
             std::to_string(t.isTimeLocked) + " " + std::to_string(t.playClosestSpeed) + " " +
             std::to_string(t.maxBitRate) + " " + std::to_string(t.videoPid) + " " +
             std::to_string(t.audioPid);
    } else {
      const MsmDeadAirItem& d = items[i].MsmItem_u.deadAirItem;
      out += pair_text(d.itemDuration) + " " + pair_text(d.joinInDuration);
    }
  }
  return out + "]";
}

}  // namespace

// A non-zero result is the status the call answers with in place of doing its work.
int Dispatcher::refused(int proc) { return rules_.apply(proc, sleep_); }

int Dispatcher::answer(Line& line, int proc, int& status, const std::function<int()>& work) {
  // The work runs only when no refusal applies, so a refused call never reaches the store.
  status = refused(proc);
  if (!status) status = work();
  line.arrow().num("status", status);
  // Returns the status, so callers test !answer(...) and fill the reply only on success.
  return status;
}

// Logs a partial send of a reply as bytes sent out of total, under the procedure's name, or
// "procedure" when the number has no name.
void Dispatcher::trickled(int proc, int version, std::size_t sent, std::size_t total) {
  const char* name = proc_name(proc, version);
  log_.write(Line(name ? name : "procedure").num("trickled", static_cast<long long>(sent))
                 .num("of", static_cast<long long>(total)).text());
}

void Dispatcher::write(Line& line) {
  // Version and flavor are the ones admit last saved; each is left out while unset.
  if (version_ > 0) line.num("version", version_);
  if (flavor_ >= 0) line.raw("flavor", flavor_name(flavor_));
  log_.write(line.text());
}

bool Dispatcher::admit(int proc, int version, int flavor) {
  // Saved for write(), which adds them to every log line of this call.
  flavor_ = flavor;
  version_ = version;
  // Procedure 0 and the auth-type query always pass, so a client can learn which authentication to
  // use before it has any.
  if (proc == 0 || proc == MSM_SERVER_AUTHTYPE) return true;
  switch (auth_) {
    case MSM_AUTH_NONE:
      return true;
    case MSM_AUTH_SYS:
      if (flavor == AUTH_SYS) return true;
      break;
    case MSM_AUTH_DES:
      if (flavor == AUTH_DES) return true;
      break;
    // With MSM_AUTH_KERB set, every call other than the two above is refused.
    case MSM_AUTH_KERB:
      break;
    default:
      return true;  // a kind the client cannot know: it sends none
  }
  // A refused call is logged by name, or by number when the procedure has no name, and the caller
  // gets false.
  const char* name = proc_name(proc, version);
  Line line(name ? name : "procedure");
  if (!name) line.num("number", proc);
  line.arrow().raw("auth_error", "AUTH_TOOWEAK").num("version", version).raw("flavor", flavor_name(flavor));
  log_.write(line.text());
  return false;
}

void Dispatcher::authtype(MsmAuthTypeReturn& out) {
  Line line("msm_server_authtype");
  if (!answer(line, MSM_SERVER_AUTHTYPE, out.status, [] { return MSM_SUCCESS; })) {
    // authType is filled only when the call was not refused.
    out.MsmAuthTypeReturn_u.authType = auth_;
    line.num("authType", auth_);
  }
  write(line);
}

// Shared by lookup and create_1; the player id is copied into the reply and logged only on
// success.
void Dispatcher::look_up(Line& line, int proc, const char* name, const MsmTime& time, int option,
                         MsmPlayerReturn& out) {
  PlayerId id{};
  if (!answer(line, proc, out.status,
              [&] { return players_.lookup(text(name), time_as<Time>(time), option, id); })) {
    std::memcpy(out.MsmPlayerReturn_u.player, id.data(), id.size());
    line.raw("player", id_hex(id));
  }
  write(line);
}

void Dispatcher::lookup(const msm_player_lookup_2_argument& in, MsmPlayerReturn& out) {
  Line line("msm_player_lookup");
  line.str("name", in.name).time("time", in.time.sec, in.time.nsec).num("option", in.option);
  look_up(line, MSM_PLAYER_LOOKUP, in.name, in.time, in.option, out);
}

void Dispatcher::create_1(const msm_player_create_1_argument& in, MsmPlayerReturn& out) {
  Line line("msm_player_create");
  line.str("name", in.name).time("time", in.time.sec, in.time.nsec);
  // A version 1 create is a lookup with MSM_LOOKUP_CREATE as its option.
  look_up(line, MSM_PLAYER_CREATE, in.name, in.time, MSM_LOOKUP_CREATE, out);
}

const Player* Dispatcher::queried(Line& line, int proc, const char* id, int& status) {
  // Returns the player only when neither a refusal nor NO_SUCH_PLAYER set the status; the pointer
  // refers into players_.
  const Player* p = nullptr;
  answer(line, proc, status, [&] {
    p = players_.find(id_from<PlayerId>(id));
    return p ? MSM_SUCCESS : MSM_NO_SUCH_PLAYER;
  });
  return p;
}

void Dispatcher::remove(const char* id, MsmReturn& out) {
  Line line("msm_player_delete");
  id_field(line, id);
  answer(line, MSM_PLAYER_DELETE, out, [&] { return players_.remove(id_from<PlayerId>(id)); });
  write(line);
}

void Dispatcher::list(MsmPlayerListReturn& out) {
  Line line("msm_player_list");
  if (!answer(line, MSM_PLAYER_LIST, out.status, [] { return MSM_SUCCESS; })) {
    const std::vector<PlayerId> ids = players_.list();
    MsmPlayerList& l = out.MsmPlayerListReturn_u.list;
    // Each id is copied as 12 raw bytes.
    l.MsmPlayerList_len = static_cast<u_int>(ids.size());
    l.MsmPlayerList_val = alloc<MsmPlayer>(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) std::memcpy(l.MsmPlayerList_val[i], ids[i].data(), 12);
    line.num("players", l.MsmPlayerList_len);
  }
  write(line);
}

void Dispatcher::set_access(const msm_player_setaccess_2_argument& in, MsmReturn& out) {
  Line line("msm_player_setaccess");
  id_field(line, in.player);
  std::vector<AccessChange> changes;
  std::string shown = "[";
  for (u_int i = 0; i < in.list.MsmAccessList_len; ++i) {
    const MsmAccessRight& r = in.list.MsmAccessList_val[i];
    // The changes are built and logged before answer, so a refused call still shows the list it
    // carried.
    changes.push_back({text(r.name), r.access, r.op});
    if (i) shown += ",";
    shown += "{name=" + quoted(r.name) + " access=" + std::to_string(r.access) +
             " op=" + std::to_string(r.op) + "}";
  }
  line.raw("list", shown + "]");
  answer(line, MSM_PLAYER_SETACCESS, out, [&] {
    return players_.set_access(id_from<PlayerId>(in.player), changes);
  });
  write(line);
}

void Dispatcher::get_access(const char* id, MsmAccessListReturn& out) {
  Line line("msm_player_getaccess");
  id_field(line, id);
  const Player* p = queried(line, MSM_PLAYER_GETACCESS, id, out.status);
  if (p) {
    std::string shown = "[";
    MsmAccessList& l = out.MsmAccessListReturn_u.list;
    l.MsmAccessList_len = static_cast<u_int>(p->access.size());
    l.MsmAccessList_val = alloc<MsmAccessRight>(p->access.size());
    for (size_t i = 0; i < p->access.size(); ++i) {
      l.MsmAccessList_val[i].name = dup(p->access[i].name);
      l.MsmAccessList_val[i].access = p->access[i].access;
      // Stored entries are bits the player holds, so each one goes back as an add.
      l.MsmAccessList_val[i].op = MSM_ACCESS_ADD;
      if (i) shown += ",";
      shown += "{name=" + quoted(p->access[i].name) + " access=" + std::to_string(p->access[i].access) + "}";
    }
    line.raw("list", shown + "]");
  }
  write(line);
}

void Dispatcher::set_persistence(const msm_player_setpersistence_2_argument& in, MsmReturn& out) {
  Line line("msm_player_setpersistence");
  id_field(line, in.player)
      .num("type", in.persistence.type)
      .time("terminateDate", in.persistence.terminateDate.sec, in.persistence.terminateDate.nsec);
  answer(line, MSM_PLAYER_SETPERSISTENCE, out, [&] {
    return players_.set_persistence(id_from<PlayerId>(in.player), in.persistence.type,
                                    time_as<Time>(in.persistence.terminateDate));
  });
  write(line);
}

void Dispatcher::get_persistence(const char* id, MsmPersistenceReturn& out) {
  Line line("msm_player_getpersistence");
  id_field(line, id);
  const Player* p = queried(line, MSM_PLAYER_GETPERSISTENCE, id, out.status);
  if (p) {
    out.MsmPersistenceReturn_u.persistence.type = p->persistence;
    out.MsmPersistenceReturn_u.persistence.terminateDate = time_as<MsmTime>(p->terminateDate);
    line.num("type", p->persistence).time("terminateDate", p->terminateDate.sec, p->terminateDate.nsec);
  }
  write(line);
}

int Dispatcher::store_playlist(const char* id, const MsmPlaylist& playlist) {
  Player* p = players_.find(id_from<PlayerId>(id));
  if (!p) return MSM_NO_SUCH_PLAYER;
  // A shallow copy that gives the XDR routines the non-const pointer they take; its items still
  // point into the request.
  MsmPlaylist copy = playlist;
  // The buffer is sized to the exact encoded length before anything is encoded.
  const unsigned long size = xdr_sizeof(reinterpret_cast<xdrproc_t>(xdr_MsmPlaylist), &copy);
  std::vector<char> bytes(size);
  XDR x;
  xdrmem_create(&x, bytes.data(), static_cast<u_int>(bytes.size()), XDR_ENCODE);
  const bool ok = xdr_MsmPlaylist(&x, &copy);
  xdr_destroy(&x);
  // When encoding fails, the player's stored playlist stays as it was.
  if (!ok) return MSM_BAD_ITEM_TYPE;
  // The playlist is kept as its XDR bytes, so no pointer into the request outlives the call.
  p->playlist = std::move(bytes);
  return MSM_SUCCESS;
}

int Dispatcher::load_playlist(const char* id, MsmPlaylist& playlist) {
  Player* p = players_.find(id_from<PlayerId>(id));
  if (!p) return MSM_NO_SUCH_PLAYER;
  // Zeroed first, so XDR decoding allocates every array and string it fills.
  playlist = MsmPlaylist{};
  if (p->playlist.empty()) return MSM_SUCCESS;  // none set yet: an empty one
  XDR x;
  xdrmem_create(&x, p->playlist.data(), static_cast<u_int>(p->playlist.size()), XDR_DECODE);
  const bool ok = xdr_MsmPlaylist(&x, &playlist);
  xdr_destroy(&x);
  // Stored bytes that cannot be decoded answer MSM_FAILED.
  return ok ? MSM_SUCCESS : MSM_FAILED;
}

void Dispatcher::set_playlist(const msm_player_setplaylist_2_argument& in, MsmReturn& out) {
  Line line("msm_player_setplaylist");
  // Every field is logged before the store call, so refused calls are logged in full too.
  id_field(line, in.player)
      .time("modstamp", in.playlist.modstamp.sec, in.playlist.modstamp.nsec)
      .num("isLoop", in.playlist.isLoop)
      .raw("items", items_text(in.playlist.items.items_val, in.playlist.items.items_len))
      .raw("itemFields", item_fields_text(in.playlist.items.items_val, in.playlist.items.items_len))
      .raw("edit", pair_text(in.playlist.editStartPosition) + "+" + pair_text(in.playlist.editDuration))
      .raw("list", pair_text(in.playlist.listStartPosition) + "+" + pair_text(in.playlist.listDuration));
  answer(line, MSM_PLAYER_SETPLAYLIST, out, [&] { return store_playlist(in.player, in.playlist); });
  write(line);
}

void Dispatcher::set_playlist_1(const msm_player_setplaylist_1_argument& in, MsmReturn& out) {
  // Stored as a version 2 playlist whose title items have no pids.
  const MsmPlaylist_1& old = in.playlist;
  // The converted items live in this vector, and their names still point into the request; both
  // only need to last through set_playlist, which encodes them into stored bytes.
  std::vector<MsmItem> items(old.items.items_len);
  for (u_int i = 0; i < old.items.items_len; ++i) {
    const MsmItem_1& from = old.items.items_val[i];
    items[i].type = from.type;
    if (from.type == MSM_ITEM_TITLE) {
      const MsmTitleItem_1& u = from.MsmItem_1_u.titleItem;
      MsmTitleItem& t = items[i].MsmItem_u.titleItem;
      t.titleName = u.titleName;
      t.itemDuration = u.itemDuration;
      t.startOffset = u.startOffset;
      t.playDuration = u.playDuration;
      t.joinInDuration = u.joinInDuration;
      t.isTimeLocked = u.isTimeLocked;
      t.playClosestSpeed = u.playClosestSpeed;
      t.maxBitRate = u.maxBitRate;
      // Version 1 items have no pids, so both are set to -1.
      t.videoPid = -1;
      t.audioPid = -1;
    } else {
      items[i].MsmItem_u.deadAirItem = from.MsmItem_1_u.deadAirItem;
    }
  }
  msm_player_setplaylist_2_argument as2{};
  std::memcpy(as2.player, in.player, 12);
  as2.playlist.modstamp = old.modstamp;
  as2.playlist.isLoop = old.isLoop;
  as2.playlist.editStartPosition = old.editStartPosition;
  as2.playlist.editDuration = old.editDuration;
  as2.playlist.items.items_len = old.items.items_len;
  as2.playlist.items.items_val = items.data();
  as2.playlist.listStartPosition = old.listStartPosition;
  as2.playlist.listDuration = old.listDuration;
  // Logged as the version 2 call, under msm_player_setplaylist.
  set_playlist(as2, out);
}

void Dispatcher::get_playlist(const msm_player_getplaylist_2_argument& in, MsmPlaylistReturn& out) {
  Line line("msm_player_getplaylist");
  id_field(line, in.player)
      .time("start", in.start.sec, in.start.nsec)
      .time("duration", in.duration.sec, in.duration.nsec);
  answer(line, MSM_PLAYER_GETPLAYLIST, out.status, [&] {
    return load_playlist(in.player, out.MsmPlaylistReturn_u.playlist);
  });
  if (!out.status) {
    const MsmPlaylist& p = out.MsmPlaylistReturn_u.playlist;
    line.num("isLoop", p.isLoop).raw("items", items_text(p.items.items_val, p.items.items_len));
  }
  write(line);
}

void Dispatcher::get_playlist_1(const msm_player_getplaylist_2_argument& in, MsmPlaylistReturn_1& out) {
  MsmPlaylistReturn as2{};
  // Read as version 2 and then converted; a failure status is passed on with nothing else filled.
  get_playlist(in, as2);
  out.status = as2.status;
  if (as2.status) return;
  const MsmPlaylist& p = as2.MsmPlaylistReturn_u.playlist;
  MsmPlaylist_1& o = out.MsmPlaylistReturn_1_u.playlist;
  o.modstamp = p.modstamp;
  o.isLoop = p.isLoop;
  o.editStartPosition = p.editStartPosition;
  o.editDuration = p.editDuration;
  o.listStartPosition = p.listStartPosition;
  o.listDuration = p.listDuration;
  o.items.items_len = p.items.items_len;
  // Items are copied into a new version 1 array, and their pids are dropped.
  o.items.items_val = alloc<MsmItem_1>(p.items.items_len);
  for (u_int i = 0; i < p.items.items_len; ++i) {
    MsmItem& from = p.items.items_val[i];
    MsmItem_1& to = o.items.items_val[i];
    to.type = from.type;
    if (from.type == MSM_ITEM_TITLE) {
      MsmTitleItem& t = from.MsmItem_u.titleItem;
      MsmTitleItem_1& u = to.MsmItem_1_u.titleItem;
      u.titleName = t.titleName;
      // Ownership of the name moves to the version 1 reply; clearing it here keeps xdr_free below
      // from releasing the string the reply now holds.
      t.titleName = nullptr;
      u.itemDuration = t.itemDuration;
      u.startOffset = t.startOffset;
      u.playDuration = t.playDuration;
      u.joinInDuration = t.joinInDuration;
      u.isTimeLocked = t.isTimeLocked;
      u.playClosestSpeed = t.playClosestSpeed;
      u.maxBitRate = t.maxBitRate;
    } else {
      to.MsmItem_1_u.deadAirItem = from.MsmItem_u.deadAirItem;
    }
  }
  // Frees what decoding allocated for the version 2 playlist, including its item array but not the
  // names that were moved.
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_MsmPlaylistReturn), reinterpret_cast<char*>(&as2));
}

void Dispatcher::set_connect(const msm_player_setconnect_2_argument& in, MsmReturn& out) {
  Line line("msm_player_setconnect");
  id_field(line, in.player)
      .str("destTiAddr", in.connect.destTiAddr)
      .str("encap", in.connect.encap)
      .num("rate", in.connect.rate);
  answer(line, MSM_PLAYER_SETCONNECT, out, [&] {
    return players_.set_connect(id_from<PlayerId>(in.player), text(in.connect.destTiAddr),
                                text(in.connect.encap), in.connect.rate);
  });
  write(line);
}

void Dispatcher::get_connect(const char* id, MsmConnectReturn& out) {
  Line line("msm_player_getconnect");
  id_field(line, id);
  const Player* p = queried(line, MSM_PLAYER_GETCONNECT, id, out.status);
  if (p) {
    MsmConnect& c = out.MsmConnectReturn_u.connect;
    c.destTiAddr = dup(p->destTiAddr);
    c.encap = dup(p->encap);
    c.rate = p->rate;
    line.str("destTiAddr", p->destTiAddr.c_str()).str("encap", p->encap.c_str()).num("rate", p->rate);
  }
  write(line);
}

void Dispatcher::play(const msm_player_play_2_argument& in, MsmReturn& out) {
  Line line("msm_player_play");
  id_field(line, in.player)
      .num("speed", in.speed)
      .time("t1", in.t1.sec, in.t1.nsec)
      .time("t2", in.t2.sec, in.t2.nsec)
      .time("t3", in.t3.sec, in.t3.nsec);
  answer(line, MSM_PLAYER_PLAY, out, [&] {
    return players_.play(id_from<PlayerId>(in.player), in.speed, time_as<Time>(in.t1),
                         time_as<Time>(in.t2), time_as<Time>(in.t3));
  });
  write(line);
}

void Dispatcher::pause(const msm_player_pause_2_argument& in, MsmPauseReturn& out) {
  Line line("msm_player_pause");
  id_field(line, in.player).time("position", in.position.sec, in.position.nsec);
  // Filled by the pause call; sent and logged only on success.
  Time at;
  answer(line, MSM_PLAYER_PAUSE, out.status, [&] {
    return players_.pause(id_from<PlayerId>(in.player), time_as<Time>(in.position), at);
  });
  if (!out.status) {
    out.MsmPauseReturn_u.time = time_as<MsmTime>(at);
    line.time("time", at.sec, at.nsec);
  }
  write(line);
}

void Dispatcher::resume(const msm_player_resume_2_argument& in, MsmReturn& out) {
  Line line("msm_player_resume");
  id_field(line, in.player).num("speed", in.speed).time("time", in.time.sec, in.time.nsec);
  answer(line, MSM_PLAYER_RESUME, out, [&] {
    return players_.resume(id_from<PlayerId>(in.player), in.speed, time_as<Time>(in.time));
  });
  write(line);
}

void Dispatcher::play_status(const char* id, MsmPlayStatusReturn& out) {
  Line line("msm_player_getplaystatus");
  id_field(line, id);
  const Player* p = queried(line, MSM_PLAYER_GETPLAYSTATUS, id, out.status);
  if (p) {
    MsmPlayStatus& s = out.MsmPlayStatusReturn_u.playStatus;
    s.info = dup(p->info);
    s.pausePending = p->pausePending;
    s.pausePosition = time_as<MsmTime>(p->pausePosition);
    s.currentState = p->state;
    s.currentSpeed = p->speed;
    s.currentDate = time_as<MsmTime>(p->currentDate);
    s.currentPosition = time_as<MsmTime>(p->currentPosition);
    line.str("info", p->info.c_str()).num("state", p->state).num("speed", p->speed);
  }
  write(line);
}

// Shared by both title_status versions; logs the name, fills info on success and returns the
// status from answer.
int Dispatcher::title_info(Line& line, const char* name, TitleInfo& info) {
  line.str("name", name);
  int status = 0;
  answer(line, MSM_TITLE_GETSTATUS, status, [&] { return titles_.status(text(name), info); });
  return status;
}

void Dispatcher::title_status(const char* name, MsmTitleReturn& out) {
  Line line("msm_title_getstatus");
  TitleInfo info;
  out.status = title_info(line, name, info);
  if (!out.status) {
    MsmTitle& t = out.MsmTitleReturn_u.title;
    t.name = dup(info.name);
    for (int i = 0; i < 16; ++i) t.speedScale[i] = info.speedScale[i];
    t.maxBitRate = info.maxBitRate;
    t.totalPlayDuration = {info.totalSec, info.totalNsec};
    t.format = dup(info.format);
    // Two pid entries, video first and then audio, taken from the title's pids; the audio entry
    // carries "eng".
    t.pidInfo.pidInfo_len = 2;
    t.pidInfo.pidInfo_val = alloc<MsmPidInfo>(2);
    t.pidInfo.pidInfo_val[0] = {static_cast<short>(info.videoPid), dup("video"), dup("")};
    t.pidInfo.pidInfo_val[1] = {static_cast<short>(info.audioPid), dup("audio"), dup("eng")};
    t.videoPid = static_cast<short>(info.videoPid);
    t.audioPid = static_cast<short>(info.audioPid);
    t.titleType = MSM_TITLE_NORMAL;
    // The playable duration is reported as equal to the total.
    t.playableDuration = t.totalPlayDuration;
    line.time("totalPlayDuration", info.totalSec, info.totalNsec);
  }
  write(line);
}

void Dispatcher::title_status_1(const char* name, MsmTitleReturn_1& out) {
  Line line("msm_title_getstatus");
  TitleInfo info;
  out.status = title_info(line, name, info);
  if (!out.status) {
    MsmTitle_1& t = out.MsmTitleReturn_1_u.title;
    t.name = dup(info.name);
    // The version 1 reply has no pid fields and narrows each speed scale to short.
    for (int i = 0; i < 16; ++i) t.speedScale[i] = static_cast<short>(info.speedScale[i]);
    t.maxBitRate = info.maxBitRate;
    t.totalPlayDuration = {info.totalSec, info.totalNsec};
    t.format = dup(info.format);
    line.time("totalPlayDuration", info.totalSec, info.totalNsec);
  }
  write(line);
}

void Dispatcher::title_list(const msm_title_list_2_argument& in, MsmTitleListReturn& out) {
  Line line("msm_title_list");
  line.str("startName", in.startName).num("count", in.count);
  std::vector<std::string> names;
  bool more = false;
  // startName and count go to titles_.list unchanged; names and the more flag are filled only on
  // success.
  if (!answer(line, MSM_TITLE_LIST, out.status,
              [&] { return titles_.list(text(in.startName), in.count, names, more); })) {
    MsmTitleList& l = out.MsmTitleListReturn_u.titleList;
    l.isMore = more;
    l.val.val_len = static_cast<u_int>(names.size());
    l.val.val_val = alloc<MsmTitleName>(names.size());
    std::string shown = "[";
    for (size_t i = 0; i < names.size(); ++i) {
      l.val.val_val[i] = dup(names[i]);
      shown += (i ? "," : "") + quoted(names[i]);
    }
    line.raw("names", shown + "]").num("isMore", more);
  }
  write(line);
}

}  // namespace smstandin
