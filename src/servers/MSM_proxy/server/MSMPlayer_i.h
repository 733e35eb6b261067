// MSMPlayer_i.h -- one stream-manager player known to the gateway: what
// identifies it (name, 12-byte id, owner) and the operations that control it
// on the stream manager.
#pragma once

#include "MSM.hh"
#include "client_registry.h"
#include "msm_client.h"

#include <array>
#include <string>

class MSMPlayer_i {
 public:
  // owner: the owner's client object and its user name ("zombi" for a
  // player whose owner the gateway does not know). server: the gateway's
  // connection member, read at every call. clients: where callers' client
  // references are recognised.
  MSMPlayer_i(MSMClient_ptr owner, const std::string& ownerName, const std::string& name,
              const MsmPlayer id, _Playgate* const* server, const ClientRegistry& clients);

  char* name();
  char* owner();
  void setAccess(MSMClient_ptr client, const MSMPlayer::AccessRightSeq& rights);
  MSMPlayer::AccessRightSeq* getAccess(MSMClient_ptr client);
  void setPersistence(MSMClient_ptr client, const MSMPlayer::Persistence& persistence);
  MSMPlayer::Persistence getPersistence(MSMClient_ptr client);
  void setPlaylist(MSMClient_ptr client, const MSMPlayer::Playlist& playlist);
  MSMPlayer::Playlist* getPlaylist(MSMClient_ptr client, const Playgate::TimeU& start,
                                   const Playgate::TimeU& duration);
  void setConnect(MSMClient_ptr client, const MSMPlayer::Connect& connection);
  MSMPlayer::Connect* getConnect(MSMClient_ptr client);
  void play(MSMClient_ptr client, Playgate::Speed speed, const Playgate::TimeU& t1,
            const Playgate::TimeU& t2, const Playgate::TimeU& t3);
  Playgate::TimeU pause(MSMClient_ptr client, const Playgate::TimeU& position);
  void resume(MSMClient_ptr client, Playgate::Speed speed, const Playgate::TimeU& time);
  MSMPlayer::PlayStatus* getPlayStatus(MSMClient_ptr client);

  bool IamNotZombi() const { return ownerName != "zombi"; }
  // False only when the stream manager answers that it does not know the
  // player; any other failure counts as existing. Raises nothing.
  bool existsOnSMC();
  // Returns the caller's client object when it holds right on this player
  // (every registered client does on a zombi player). Raises Reject {19,
  // "MSMClient not authorized"} for a reference that is none of the
  // registered clients, {19, "You aren't authorized"} when the first entry
  // of the caller's name in the player's access list lacks the right or
  // there is none, and the stream manager's Reject when the list cannot be
  // read.
  MSMClient_i& checkAccess(MSMClient_ptr client, short right);
  const std::string& playerName() const { return playerName_; }
  const std::string& ownerUser() const { return ownerName; }
  // The id, all twelve bytes (zero bytes included).
  const char* playerId() const { return playerId_.data(); }

 private:
  MSMClient_var ownerClient;
  const std::string ownerName;
  std::array<char, sizeof(MsmPlayer)> playerId_;
  _Playgate* const* server;
  // The library call's status kept, then a non-zero one raised as Reject.
  void process(MsmReturn result);
  MSMClient_i& caller(MSMClient_ptr client);

  MsmReturn status = 0;
  const std::string playerName_;
  const ClientRegistry& clients;
};

using MSMPlayerMSMPlayer_i = POA_MSMPlayer_tie<MSMPlayer_i>;
