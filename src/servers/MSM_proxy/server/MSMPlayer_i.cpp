// MSMPlayer_i.cpp -- the player servant: each operation checks the caller's
// right on the player, converts its arguments, makes one call to the stream
// manager and converts the answer back.
#include "MSMPlayer_i.h"

#include "records.h"
#include "title.h"
#include "utils.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Library answers are freed on every way out, a Reject included.
template <typename T>
using Held = std::unique_ptr<T, int (*)(T*)>;

// An allocation that fails while a call is prepared or answered is the
// stream manager's own "no memory" code.
template <typename F>
auto guarded(F f) -> decltype(f()) {
  // Only std::bad_alloc is turned into REJECT_NO_MEM. A Reject or any other exception raised by f
  // passes through unchanged.
  try {
    return f();
  } catch (const std::bad_alloc&) {
    Utils::reject(Playgate::REJECT_NO_MEM, "Not enough memory");
  }
}

std::string hex(long value) {
  char text[32];
  // The value is printed as lowercase hex with no prefix: 10 gives "a", and -1 with a 64-bit long
  // gives sixteen 'f's. 32 bytes hold any such value.
  std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(value));
  return text;
}

}  // namespace

MSMPlayer_i::MSMPlayer_i(MSMClient_ptr owner, const std::string& owner_name,
                         const std::string& name, const MsmPlayer id,
                         _Playgate* const* server_member, const ClientRegistry& clients_in)
    : ownerClient(MSMClient::_duplicate(owner)),
      ownerName(owner_name),
      server(server_member),
      playerName_(name),
      clients(clients_in) {
  // The id is copied as raw bytes, all sizeof(MsmPlayer) of them, so a zero byte inside it does
  // not end it.
  std::memcpy(playerId_.data(), id, playerId_.size());
}

void MSMPlayer_i::process(MsmReturn result) {
  // The status is kept in the member before it is handed to Utils::processStatus.
  status = result;
  Utils::processStatus(*server, status);
}

MSMClient_i& MSMPlayer_i::caller(MSMClient_ptr client) { return *clients.lookUpClients(client); }

bool MSMPlayer_i::existsOnSMC() {
  MsmPersistence* persistence = nullptr;
  // The persistence query is only a probe: a successful answer is freed at once. Because process
  // is not called, no failure raises here.
  status = msmPlayerGetPersistence(*server, playerId(), &persistence);
  if (status == 0) msmPlayerPersistenceFree(persistence);
  // Only REJECT_NO_SUCH_PLAYER counts as absent; a time-out or any other error still counts as
  // existing.
  return status != Playgate::REJECT_NO_SUCH_PLAYER;
}

MSMClient_i& MSMPlayer_i::checkAccess(MSMClient_ptr client, short right) {
  // The caller is recognised even on a zombi player: a reference that is
  // none of our clients acts on no player.
  MSMClient_i& who = caller(client);
  // On a zombi player every recognised caller holds every right, and no list is read.
  if (!IamNotZombi()) return who;
  MsmAccessList* list = nullptr;
  // process raises on a non-zero status, so the list is read only after a successful call.
  process(msmPlayerGetAccess(*server, playerId_.data(), &list));
  // Held frees the list on every way out, including the Reject below.
  Held<MsmAccessList> held(list, msmPlayerAccessFree);
  bool allowed = false;
  // Entries with a null name are skipped. The search stops at the first entry of the caller's
  // name, so with {bob: READ}, {bob: ADMIN} a check for ADMIN is refused.
  for (u_int k = 0; k < list->MsmAccessList_len; ++k) {
    const MsmAccessRight& entry = list->MsmAccessList_val[k];
    if (entry.name && who.name == entry.name) {
      // access and right are bit masks; one shared bit is enough.
      allowed = (entry.access & right) != 0;  // the first entry of the name decides
      break;
    }
  }
  // A name with no entry leaves allowed false, so being absent from the list is a refusal.
  if (!allowed) Utils::reject(Playgate::REJECT_AUTH_FAILED, "You aren't authorized");
  return who;
}

char* MSMPlayer_i::name() { return CORBA::string_dup(playerName_.c_str()); }

char* MSMPlayer_i::owner() { return CORBA::string_dup(ownerName.c_str()); }

void MSMPlayer_i::setAccess(MSMClient_ptr client, const MSMPlayer::AccessRightSeq& rights) {
  title("setAccess");
  guarded([&] {
    // The caller is looked up before the zombi test, so an unknown reference is refused even on a
    // zombi player.
    MSMClient_i& who = caller(client);
    // The stream manager keeps no list the gateway would use for a zombi player.
    if (!IamNotZombi()) return;
    // The superuser and the owner skip the list. Anyone else needs ACCESS_ADMIN in it.
    if (!who.superUser() && who.name != ownerName) checkAccess(client, MSMPlayer::ACCESS_ADMIN);
    trace("User is allowed to perform setAccess operation");
    trace("Access list length: " + std::to_string(rights.length()));
    records::AccessListOut out;
    // out keeps the converted names and rights next to the list given to the library, one for each
    // input entry in the same order. The trace below indexes them by k.
    records::access_to_library(rights, out);
    for (CORBA::ULong k = 0; k < rights.length(); ++k)
      trace(std::string("Trying set ") + (out.rights[k].op == 0 ? " ADD" : " REMOVE") +
            " with access: " + hex(rights[k].access) + " for user " + out.names[k]);
    process(msmPlayerSetAccess(*server, playerId_.data(), &out.list));
  });
}

MSMPlayer::AccessRightSeq* MSMPlayer_i::getAccess(MSMClient_ptr client) {
  title("getAccess");
  return guarded([&]() -> MSMPlayer::AccessRightSeq* {
    // The lookup alone rejects references that are not registered clients, even when the player is
    // a zombi.
    caller(client);
    // For a zombi player the answer is built here: a single entry "*" with ACCESS_ALL, and the
    // stream manager is not asked.
    if (!IamNotZombi()) {
      MSMPlayer::AccessRightSeq_var all = new MSMPlayer::AccessRightSeq;
      all->length(1);
      all[0].name = CORBA::string_dup("*");
      all[0].access = MSMPlayer::ACCESS_ALL;
      all[0].op = MSMPlayer::ACCESSOP_ADD;
      return all._retn();
    }
    // The check reads the access list once, and the answer below reads it a second time.
    checkAccess(client, MSMPlayer::ACCESS_READ);
    trace("User is allowed to perform getAccess operation");
    MsmAccessList* list = nullptr;
    process(msmPlayerGetAccess(*server, playerId_.data(), &list));
    Held<MsmAccessList> held(list, msmPlayerAccessFree);
    // The conversion copies everything before held frees the library's list when the lambda
    // returns.
    MSMPlayer::AccessRightSeq_var out = records::access_from_library(*list);
    for (CORBA::ULong k = 0; k < out->length(); ++k)
      trace(std::string("User ") + out[k].name.in() + " has access " +
            std::to_string(out[k].access));
    return out._retn();
  });
}

void MSMPlayer_i::setPersistence(MSMClient_ptr client, const MSMPlayer::Persistence& persistence) {
  title("setPersistence");
  guarded([&] {
    // Changing a player's settings needs ACCESS_ADMIN, reading them needs ACCESS_READ, and play,
    // pause and resume need ACCESS_CONTROL.
    checkAccess(client, MSMPlayer::ACCESS_ADMIN);
    trace("Setting peristence for player " + playerName_ +
          ": type: " + records::persistence_name(persistence.type));
    const MsmPersistence out = records::persistence_to_library(persistence);
    process(msmPlayerSetPersistence(*server, playerId_.data(), &out));
    trace("Persistence set");
  });
}

MSMPlayer::Persistence MSMPlayer_i::getPersistence(MSMClient_ptr client) {
  title("getPersistence");
  return guarded([&] {
    checkAccess(client, MSMPlayer::ACCESS_READ);
    MsmPersistence* got = nullptr;
    process(msmPlayerGetPersistence(*server, playerId_.data(), &got));
    // got is freed when the lambda returns, after the conversion below has copied it.
    Held<MsmPersistence> held(got, msmPlayerPersistenceFree);
    MSMPlayer::Persistence out = records::persistence_from_library(*got);
    trace("Persistence got");
    return out;
  });
}

void MSMPlayer_i::setPlaylist(MSMClient_ptr client, const MSMPlayer::Playlist& playlist) {
  title("setPlaylist");
  guarded([&] {
    checkAccess(client, MSMPlayer::ACCESS_ADMIN);
    const CORBA::ULong n = playlist.items.length();
    records::PlaylistOut out;
    // out is filled in a fixed order before the single library call: sized for n items, item k put
    // in at index k, then finished from the whole playlist.
    records::start_playlist(out, n);
    trace("Setting " + std::to_string(n) + " items");
    for (CORBA::ULong k = 0; k < n; ++k) {
      trace("\tSetting item nr " + std::to_string(k));
      records::item_to_library(playlist.items[k], k, out);
    }
    records::finish_playlist(playlist, out);
    trace("Before setting playlist on SMC");
    process(msmPlayerSetPlaylist(*server, playerId_.data(), &out.list));
    trace("Playlist set");
  });
}

MSMPlayer::Playlist* MSMPlayer_i::getPlaylist(MSMClient_ptr client, const Playgate::TimeU& start,
                                              const Playgate::TimeU& duration) {
  title("getPlaylist");
  return guarded([&] {
    checkAccess(client, MSMPlayer::ACCESS_READ);
    const MsmTime from = Utils::timeU2msmTime(start);
    const MsmTime length = Utils::timeU2msmTime(duration);
    MsmPlaylist* got = nullptr;
    // Which items fall within start and duration is left to the stream manager.
    process(msmPlayerGetPlaylist(*server, playerId_.data(), from, length, &got));
    Held<MsmPlaylist> held(got, msmPlayerPlaylistFree);
    MSMPlayer::Playlist_var out = records::playlist_from_library(*got);
    trace("list length: " + std::to_string(out->items.length()));
    for (CORBA::ULong k = 0; k < out->items.length(); ++k)
      trace(out->items[k]._d() == MSMPlayer::ITEM_TITLE
                ? std::string("\tTITLE: ") + out->items[k].titleItem().titleName.in()
                : std::string("\tDEAD AIR"));
    return out._retn();
  });
}

void MSMPlayer_i::setConnect(MSMClient_ptr client, const MSMPlayer::Connect& connection) {
  title("setConnect");
  guarded([&] {
    checkAccess(client, MSMPlayer::ACCESS_ADMIN);
    // A null string member becomes an empty string, so the library is never handed a null pointer.
    std::string address = connection.destTiAddr.in() ? connection.destTiAddr.in() : "";
    std::string encap = connection.encap.in() ? connection.encap.in() : "";
    MsmConnect out{};
    // The library record points into the local strings, which live until the call below returns.
    // For an empty string, &s[0] points at its terminating '\0'.
    out.destTiAddr = &address[0];
    out.encap = &encap[0];
    out.rate = static_cast<u_int>(connection.rate);
    trace("Required connection:");
    trace("\taddress: '" + address + "'");
    trace("\tencap: '" + encap + "'");
    trace("\trate: '" + std::to_string(out.rate) + "'");
    process(msmPlayerSetConnect(*server, playerId_.data(), &out));
    trace("Connection set");
  });
}

MSMPlayer::Connect* MSMPlayer_i::getConnect(MSMClient_ptr client) {
  title("getConnect");
  return guarded([&] {
    checkAccess(client, MSMPlayer::ACCESS_READ);
    MsmConnect* got = nullptr;
    process(msmPlayerGetConnect(*server, playerId_.data(), &got));
    Held<MsmConnect> held(got, msmPlayerConnectFree);
    MSMPlayer::Connect_var out = new MSMPlayer::Connect;
    // Null strings in the library's answer become empty strings in the reply.
    out->destTiAddr = CORBA::string_dup(got->destTiAddr ? got->destTiAddr : "");
    out->encap = CORBA::string_dup(got->encap ? got->encap : "");
    out->rate = static_cast<CORBA::Long>(got->rate);
    trace("Connection got");
    return out._retn();
  });
}

void MSMPlayer_i::play(MSMClient_ptr client, Playgate::Speed speed, const Playgate::TimeU& t1,
                       const Playgate::TimeU& t2, const Playgate::TimeU& t3) {
  title("play");
  guarded([&] {
    checkAccess(client, MSMPlayer::ACCESS_CONTROL);
    const MsmSpeed s = Utils::speed2smcSpeed(speed);
    const MsmTime a = Utils::timeU2msmTime(t1);
    const MsmTime b = Utils::timeU2msmTime(t2);
    const MsmTime c = Utils::timeU2msmTime(t3);
    // The speed and all three times are converted before the one library call.
    process(msmPlayerPlay(*server, playerId_.data(), s, a, b, c));
    trace("Player started playing");
  });
}

Playgate::TimeU MSMPlayer_i::pause(MSMClient_ptr client, const Playgate::TimeU& position) {
  title("pause");
  return guarded([&] {
    checkAccess(client, MSMPlayer::ACCESS_CONTROL);
    const MsmTime at = Utils::timeU2msmTime(position);
    // The library writes the position where it paused into paused, which is returned after
    // conversion.
    MsmTime paused{};
    process(msmPlayerPause(*server, playerId_.data(), at, &paused));
    trace("Player paused");
    return Utils::msmTime2timeU(paused);
  });
}

void MSMPlayer_i::resume(MSMClient_ptr client, Playgate::Speed speed, const Playgate::TimeU& time) {
  title("resume");
  guarded([&] {
    checkAccess(client, MSMPlayer::ACCESS_CONTROL);
    const MsmSpeed s = Utils::speed2smcSpeed(speed);
    const MsmTime at = Utils::timeU2msmTime(time);
    process(msmPlayerResume(*server, playerId_.data(), s, at));
    trace("Player resumed");
  });
}

MSMPlayer::PlayStatus* MSMPlayer_i::getPlayStatus(MSMClient_ptr client) {
  title("getPlayStatus");
  return guarded([&] {
    checkAccess(client, MSMPlayer::ACCESS_READ);
    MsmPlayStatus* got = nullptr;
    process(msmPlayerGetPlayStatus(*server, playerId_.data(), &got));
    Held<MsmPlayStatus> held(got, msmPlayerPlayStatusFree);
    // The converted status is a new object handed to the caller. held frees only the library's
    // record.
    MSMPlayer::PlayStatus* out = records::play_status_from_library(*got);
    trace("Play status got");
    return out;
  });
}
