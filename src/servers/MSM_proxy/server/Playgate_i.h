// Playgate_i.h -- the gateway's entry object and shared state: the one
// stream-manager connection, the accounts, the client and player
// registries, and the administration object. Its construction is the
// gateway's start-up.
#pragma once

#include "MSM.hh"
#include "MSMAdmin_i.h"
#include "accounts.h"
#include "client_registry.h"
#include "msm_client.h"
#include "player_registry.h"

#include <string>

struct GatewayFiles {
  std::string acl_file;
  std::string passwd_file;
  std::string player_file;
};

class Playgate_i {
 public:
  // Connects to the stream manager on host, makes the administration object,
  // sets root's password, and makes one player object for every player the
  // stream manager reports, in poa. Ends the process (with the start-up's
  // messages and statuses) when a step fails.
  Playgate_i(PortableServer::POA_ptr poa, const std::string& root_password,
             const std::string& host, const GatewayFiles& files);
  ~Playgate_i();
  Playgate_i(const Playgate_i&) = delete;
  Playgate_i& operator=(const Playgate_i&) = delete;

  MSMClient_ptr regist(const char* user, const char* password);
  MSMAdmin_ptr admin(MSMClient_ptr client);
  void reconnect();
  CORBA::ULong getVersion();
  Playgate::TimeU getTimeout();
  MSMPlayer_ptr playerLookup(MSMClient_ptr client, const char* playerName,
                             const Playgate::TimeU& time, Playgate::LookupOption option,
                             CORBA::Boolean& alreadyExists);
  Playgate::PlayerSeq* playerList(MSMClient_ptr client);
  void playerDelete(MSMClient_ptr client, MSMPlayer_ptr player, Playgate::RejectType& code,
                    CORBA::String_out reason);
  Playgate::Title* getTitleStatus(MSMClient_ptr client, const char* titleName);
  Playgate::TitleList* getTitleList(MSMClient_ptr client, const char* startName,
                                    CORBA::UShort count);
  Playgate::TimeU timeOfDay();
  char* timeToDate(const Playgate::TimeU& time);
  CORBA::Double timeToDouble(const Playgate::TimeU& time);
  Playgate::TimeU timeFromDouble(CORBA::Double seconds);
  Playgate::LongLong timeToLongLongNsec(const Playgate::TimeU& time);
  Playgate::TimeU timeFromLongLongNsec(const Playgate::LongLong& value);
  Playgate::TimeU timeDurationToTOD(const Playgate::TimeU& duration);
  Playgate::TimeU timeAdd(const Playgate::TimeU& t1, const Playgate::TimeU& t2);
  Playgate::TimeU timeSub(const Playgate::TimeU& t1, const Playgate::TimeU& t2);
  Playgate::TimeU timeDist(const Playgate::TimeU& t1, const Playgate::TimeU& t2);
  CORBA::Long timeCmp(const Playgate::TimeU& t1, const Playgate::TimeU& t2);
  Playgate::TimeU timeMin(const Playgate::TimeU& t1, const Playgate::TimeU& t2);
  Playgate::TimeU timeMax(const Playgate::TimeU& t1, const Playgate::TimeU& t2);

 private:
  // The start-up's steps (start_up.cpp); each ends the process with its
  // messages and status when it fails.
  void connect();
  void makeAdmin();
  void setRootPassword(const std::string& password);
  void addStartPlayers();
  void addStartPlayer(const MsmPlayer id);

  // playerLookup's steps: the mode's server right and trace (the library's
  // option back), the player that was there, the player just created.
  int lookupMode(const MSMClient_i& caller, const std::string& name,
                 Playgate::LookupOption option);
  MSMPlayer_ptr foundPlayer(Playgate::LookupOption option, const MsmPlayer id,
                            const std::string& name);
  MSMPlayer_ptr createdPlayer(const MSMClient_i& caller, Playgate::LookupOption option,
                              const MsmPlayer id, const std::string& name);
  void deletePlayer(MSMClient_ptr client, MSMPlayer_ptr player);

  PortableServer::POA_var poa;
  _Playgate* server = nullptr;
  MsmReturn status = 0;
  std::string host;
  Accounts accounts;
  ClientRegistry clients;
  PlayerRegistry players;
  MSMAdmin_var adminObject;
  MSMAdmin_i* adminServant = nullptr;
};

using PlaygatePlaygate_i = POA_Playgate_tie<Playgate_i>;
