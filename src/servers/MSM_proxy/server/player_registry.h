// player_registry.h -- the gateway's player objects, one per stream-manager
// player it knows, in the order they joined, with the marks of their
// owners: the owner's entry in the stream manager's access list of the
// player and the owner line of the players-owners file. Player objects are
// made and dropped here; the registry reads their names, ids and owners
// (fixed when they are made), asks them whether they still exist on the
// stream manager, and calls none of their operations, nor any other
// servant's.
#pragma once

#include "MSM.hh"
#include "MSMPlayer_i.h"
#include "client_registry.h"
#include "msm_client.h"
#include "owners_file.h"
#include "player_list.h"

#include <cstddef>
#include <string>
#include <vector>

class PlayerRegistry {
 public:
  // Player objects are activated in poa and handed server (the gateway's
  // connection member, read at every use) and clients, where their owners'
  // client objects are found and made. status is the gateway's member that
  // keeps the status of its last library call; the registry's calls store
  // theirs there.
  PlayerRegistry(PortableServer::POA_ptr poa, _Playgate* const* server, MsmReturn* status,
                 ClientRegistry& clients, const std::string& playerFile);
  PlayerRegistry(const PlayerRegistry&) = delete;
  PlayerRegistry& operator=(const PlayerRegistry&) = delete;

  // The pseudo-client "zombi", owner of every player whose owner is
  // unknown, made in the client registry; Reject when it cannot be made.
  void makeZombiClient();

  // The stream manager's name of a player: the info text of its play status.
  std::string getSmcPlayerName(const MsmPlayer id);
  // Gives owner all rights on the player's access list.
  void addOwnerAccess(const MsmPlayer id, const std::string& owner);

  // A new player object, appended; nil when none can be made.
  MSMPlayer_ptr addPlayerObject(MSMClient_ptr owner, const std::string& ownerName,
                                const std::string& name, const MsmPlayer id);
  // A new player object owned by the zombi client, appended.
  MSMPlayer_ptr addZombiPlayer(const MsmPlayer id, const std::string& name);
  // A player just created on the stream manager for the registered client
  // owner: its access entry, its object and its owner line; the line's
  // failure is rolled back.
  MSMPlayer_ptr addPlayer(const std::string& owner, const std::string& name, const MsmPlayer id);
  // player kept while its id lives on the stream manager, else a zombi
  // player with id in its place.
  MSMPlayer_ptr updatePlayer(MSMPlayer_i* player, const MsmPlayer id, const std::string& name);

  // The first player object of that name, or null.
  MSMPlayer_i* findPlayer(const std::string& name) const;
  // The player object behind player when it is one in the registry, else null.
  MSMPlayer_i* lookUpPlayer(MSMPlayer_ptr player) const;
  // Takes the first player object of that name out of the registry.
  void removePlayerFromList(const std::string& name);
  std::size_t size() const { return players.size(); }

  // The steps of a listing, on the stream manager's players and their
  // names: objects whose name it no longer lists go (with their owner
  // lines), every listed player gets or keeps its object, and the
  // references of the first n objects.
  void removeOutOfDate(const std::vector<std::string>& names);
  void bringInStep(const MsmPlayerList& list, const std::vector<std::string>& names);
  Playgate::PlayerSeq* references(CORBA::ULong n) const;
  // Deletes player on the stream manager, then from the registry and, when
  // it has an owner, its owner line; the stream manager's Reject leaves all
  // as it was.
  void deletePlayer(MSMPlayer_i* player);

  // The players-owners file. Each failure raises its Reject.
  // The owner named by the file, read once for the whole start-up.
  std::string readPlayersOwner(const std::string& player);
  // Removes the owner lines of players that have no player object.
  void remUnusedPlayerEntries();
  void addPlayerEntry(const std::string& player, const std::string& owner);
  void remPlayerEntry(const std::string& player);

 private:
  struct PlayerEntry {
    MSMPlayer_var ref;
    MSMPlayer_i* servant;
  };

  MSMPlayer_ptr refOf(const MSMPlayer_i* servant) const;

  PortableServer::POA_var poa;
  _Playgate* const* server;
  MsmReturn* status;
  ClientRegistry& clients;
  MSMClient_var zombiClient;
  PlayerList<PlayerEntry> players;
  pgfiles::OwnersFile ownersFile;
  bool ownersRead = false;
  pgfiles::OwnersIndex owners;
};
