// Playgate_i.h -- the gateway's entry object and shared state: the one
// stream-manager connection, the registry of client and player objects, and
// the administration object. Its construction is the gateway's start-up.
#pragma once

#include "MSM.hh"
#include "MSMAdmin_i.h"
#include "MSMClient_i.h"
#include "MSMPlayer_i.h"
#include "msm_client.h"
#include "owners_file.h"
#include "player_list.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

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

  // The registry. A reference is recognised through the POA (the servant
  // behind it in this process) and then in the registry; its text is never
  // compared. Both raise Reject {19, "MSMClient not authorized"} /
  // return null for a reference that is not one of ours.
  MSMClient_i* lookUpClients(MSMClient_ptr client);
  MSMPlayer_i* lookUpPlayer(MSMPlayer_ptr player);
  // The registry's own reference to the client object of name, made on
  // first use.
  MSMClient_ptr addUniqueClient(const std::string& name);
  // The first player object of that name, or null.
  MSMPlayer_i* findPlayer(const std::string& name);

  // The stream manager's name of a player: the info text of its play status.
  std::string getSmcPlayerName(const MsmPlayer id);
  // Gives owner all rights on the player's access list.
  void addOwnerAccess(const MsmPlayer id, const std::string& owner);
  // A new player object owned by the zombi client, appended to the registry.
  MSMPlayer_ptr addZombiPlayer(const MsmPlayer id, const std::string& name);
  // The owner named by the players-owners file.
  std::string readPlayersOwner(const std::string& player);
  // Removes the owner lines of players that have no player object.
  void remUnusedPlayerEntries();
  // The owner line of player, added or removed; a failure raises its Reject.
  void addPlayerEntry(const std::string& player, const std::string& owner);
  void remPlayerEntry(const std::string& player);
  // Takes the first player object of that name out of the registry.
  void removePlayerFromList(const std::string& name);

 private:
  struct ClientEntry {
    MSMClient_var ref;
    MSMClient_i* servant;
  };
  struct PlayerEntry {
    MSMPlayer_var ref;
    MSMPlayer_i* servant;
  };

  // A new player object, appended to the registry.
  MSMPlayer_ptr addPlayerObject(MSMClient_ptr owner, const std::string& ownerName,
                                const std::string& name, const MsmPlayer id);
  void addStartPlayer(const MsmPlayer id);
  // An owned player just created on the stream manager: its access entry,
  // its object and its owner line; the line's failure is rolled back.
  MSMPlayer_ptr addPlayer(MSMClient_i* owner, const std::string& name, const MsmPlayer id);
  // player kept while its id lives on the stream manager, else a zombi
  // player with id in its place.
  MSMPlayer_ptr updatePlayer(MSMPlayer_i* player, const MsmPlayer id, const std::string& name);
  MSMPlayer_ptr refOf(MSMPlayer_i* servant);
  void deletePlayer(MSMClient_ptr client, MSMPlayer_ptr player);

  PortableServer::POA_var poa;
  _Playgate* server = nullptr;
  MsmReturn status = 0;
  PlayerList<PlayerEntry> players;
  std::map<std::string, ClientEntry> clients;
  MSMAdmin_var adminObject;
  MSMAdmin_i* adminServant = nullptr;
  MSMClient_var zombiClient;
  std::string host;
  std::string playerFile;
  bool playerFileDamaged = false;
  pgfiles::OwnersFile ownersFile;
  // The players-owners file as read for the start-up, once.
  bool ownersRead = false;
  pgfiles::OwnersIndex owners;
};

using PlaygatePlaygate_i = POA_Playgate_tie<Playgate_i>;
