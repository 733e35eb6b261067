// MSMPlayer_i.cpp -- the player servant. Its control operations (access
// list, persistence, playlist, connection, play state) are the next step of
// the gateway; until they are in place they answer that the feature is
// missing.
#include "MSMPlayer_i.h"

#include "title.h"
#include "unbuilt.h"

#include <cstring>

MSMPlayer_i::MSMPlayer_i(MSMClient_ptr owner, const std::string& owner_name,
                         const std::string& name, const MsmPlayer id, _Playgate* const* server_member)
    : ownerClient(MSMClient::_duplicate(owner)),
      ownerName(owner_name),
      server(server_member),
      playerName_(name) {
  std::memcpy(playerId_.data(), id, playerId_.size());
}

bool MSMPlayer_i::existsOnSMC() {
  MsmPersistence* persistence = nullptr;
  status = msmPlayerGetPersistence(*server, playerId_.data(), &persistence);
  if (status == 0) msmPlayerPersistenceFree(persistence);
  return status != Playgate::REJECT_NO_SUCH_PLAYER;
}

void MSMPlayer_i::checkAccess(const std::string& user, short right) {
  if (!IamNotZombi()) return;
  MsmAccessList* list = nullptr;
  status = msmPlayerGetAccess(*server, playerId_.data(), &list);
  Utils::processStatus(*server, status);
  bool allowed = false;
  for (u_int k = 0; k < list->MsmAccessList_len; ++k) {
    const MsmAccessRight& entry = list->MsmAccessList_val[k];
    if (entry.name && user == entry.name) {
      allowed = (entry.access & right) != 0;  // the first entry of the name decides
      break;
    }
  }
  msmPlayerAccessFree(list);
  if (!allowed) Utils::reject(Playgate::REJECT_AUTH_FAILED, "You aren't authorized");
}

char* MSMPlayer_i::name() { return CORBA::string_dup(playerName_.c_str()); }

char* MSMPlayer_i::owner() { return CORBA::string_dup(ownerName.c_str()); }

void MSMPlayer_i::setAccess(MSMClient_ptr, const MSMPlayer::AccessRightSeq&) {
  title("setAccess");
  unbuilt();
}

MSMPlayer::AccessRightSeq* MSMPlayer_i::getAccess(MSMClient_ptr) {
  title("getAccess");
  unbuilt();
}

void MSMPlayer_i::setPersistence(MSMClient_ptr, const MSMPlayer::Persistence&) {
  title("setPersistence");
  unbuilt();
}

MSMPlayer::Persistence MSMPlayer_i::getPersistence(MSMClient_ptr) {
  title("getPersistence");
  unbuilt();
}

void MSMPlayer_i::setPlaylist(MSMClient_ptr, const MSMPlayer::Playlist&) {
  title("setPlaylist");
  unbuilt();
}

MSMPlayer::Playlist* MSMPlayer_i::getPlaylist(MSMClient_ptr, const Playgate::TimeU&,
                                              const Playgate::TimeU&) {
  title("getPlaylist");
  unbuilt();
}

void MSMPlayer_i::setConnect(MSMClient_ptr, const MSMPlayer::Connect&) {
  title("setConnect");
  unbuilt();
}

MSMPlayer::Connect* MSMPlayer_i::getConnect(MSMClient_ptr) {
  title("getConnect");
  unbuilt();
}

void MSMPlayer_i::play(MSMClient_ptr, Playgate::Speed, const Playgate::TimeU&,
                       const Playgate::TimeU&, const Playgate::TimeU&) {
  title("play");
  unbuilt();
}

Playgate::TimeU MSMPlayer_i::pause(MSMClient_ptr, const Playgate::TimeU&) {
  title("pause");
  unbuilt();
}

void MSMPlayer_i::resume(MSMClient_ptr, Playgate::Speed, const Playgate::TimeU&) {
  title("resume");
  unbuilt();
}

MSMPlayer::PlayStatus* MSMPlayer_i::getPlayStatus(MSMClient_ptr) {
  title("getPlayStatus");
  unbuilt();
}
