// player_registry.cpp -- player objects made, replaced, found and dropped in
// step with the stream manager, and the owner marks that go with them.
#include "player_registry.h"

#include "broker.h"
#include "file_outcome.h"
#include "title.h"
#include "trace.h"
#include "utils.h"

#include <set>

// server and status are kept as pointers to the gateway's members and are dereferenced at each
// call, so no copy of the connection is held here.
PlayerRegistry::PlayerRegistry(PortableServer::POA_ptr poa_in, _Playgate* const* server_member,
                               MsmReturn* status_member, ClientRegistry& clients_in,
                               const std::string& playerFile)
    : poa(PortableServer::POA::_duplicate(poa_in)),
      server(server_member),
      status(status_member),
      clients(clients_in),
      ownersFile(playerFile, [](const std::string& line) { trace(line); }) {}

void PlayerRegistry::makeZombiClient() {
  // addUniqueClient returns the client registry's borrowed reference, so it is duplicated to give
  // zombiClient its own.
  zombiClient = MSMClient::_duplicate(clients.addUniqueClient("zombi"));
}

std::string PlayerRegistry::getSmcPlayerName(const MsmPlayer id) {
  MsmPlayStatus* play_status = nullptr;
  *status = msmPlayerGetPlayStatus(*server, id, &play_status);
  Utils::processStatus(*server, *status);
  // A null info gives an empty name. The play status is freed only after its text has been copied.
  std::string name = play_status->info ? play_status->info : "";
  msmPlayerPlayStatusFree(play_status);
  return name;
}

void PlayerRegistry::addOwnerAccess(const MsmPlayer id, const std::string& owner) {
  std::string line = "Adding access to user " + owner + " ...";
  // The owner is copied because MsmAccessRight.name takes a non-const char*. The list's single
  // entry points into this frame and is used only during the call.
  std::string owner_copy = owner;
  MsmAccessRight right{};
  right.name = &owner_copy[0];
  right.access = MSMPlayer::ACCESS_ALL;
  right.op = 0;
  MsmAccessList list{};
  list.MsmAccessList_len = 1;
  list.MsmAccessList_val = &right;
  *status = msmPlayerSetAccess(*server, id, &list);
  // The "Adding access" line is traced before processStatus only when the call failed. On success,
  // only the line ending in "Added" is written.
  if (*status != 0) trace(line);
  Utils::processStatus(*server, *status);
  trace(line + "   Added");
}

MSMPlayer_ptr PlayerRegistry::addPlayerObject(MSMClient_ptr owner, const std::string& ownerName,
                                              const std::string& name, const MsmPlayer id) {
  MSMPlayer_i* servant = new MSMPlayer_i(owner, ownerName, name, id, server, clients);
  CORBA::Object_var ref = broker::activate_random(poa, new MSMPlayerMSMPlayer_i(servant, true));
  MSMPlayer_var player = MSMPlayer::_narrow(ref.in());
  // When narrowing gives nil, nothing is appended, and callers turn the nil into their own Reject.
  if (CORBA::is_nil(player)) return MSMPlayer::_nil();
  players.push_back({player, servant});
  // The result is borrowed from the list entry's MSMPlayer_var.
  return players.back().ref.in();
}

MSMPlayer_ptr PlayerRegistry::addZombiPlayer(const MsmPlayer id, const std::string& name) {
  MSMPlayer_ptr player = addPlayerObject(zombiClient.in(), "zombi", name, id);
  if (CORBA::is_nil(player)) Utils::reject(Playgate::REJECT_NO_MEM, "No memory for new zombi player");
  trace("\t New zombi player added to the list.");
  return player;
}

MSMPlayer_ptr PlayerRegistry::addPlayer(const std::string& owner, const std::string& name,
                                        const MsmPlayer id) {
  addOwnerAccess(id, owner);
  MSMPlayer_ptr player = addPlayerObject(clients.refOf(owner), owner, name, id);
  if (CORBA::is_nil(player))
    Utils::reject(Playgate::REJECT_NO_MEM, "I can't add new player. Reason:\n\tNot enough memory");
  trace("Player " + name + " added to the list");
  // When the owner line cannot be written, the object is taken out, the player is deleted on the
  // stream manager, and the same Reject is rethrown. The delete's status is only traced.
  try {
    addPlayerEntry(name, owner);
  } catch (const Playgate::Reject&) {
    trace("Adding player " + name + "to the file FAILED.");
    removePlayerFromList(name);
    *status = msmPlayerDelete(*server, id);
    trace(*status != 0 ? "\t\tZombi player " + name + "remained in SMC"
                       : "\t\tPlayer " + name + " removed from SMC");
    throw;
  }
  trace("Player " + name + " added");
  return player;
}

MSMPlayer_ptr PlayerRegistry::updatePlayer(MSMPlayer_i* player, const MsmPlayer id,
                                           const std::string& name) {
  // A player still on the stream manager keeps its object and reference, and nothing is changed.
  if (player->existsOnSMC()) {
    trace("This player " + name + " exists on SMC");
    return refOf(player);
  }
  trace("This player " + name + " NOT exists on SMC");
  // The owner line goes first. If that fails, the Reject propagates with the old object still in
  // the list.
  try {
    remPlayerEntry(name);
  } catch (const Playgate::Reject& r) {
    trace("Player hasn't been removed from the file.");
    trace(std::string("Reason: ") + r.reason.in());
    throw;
  }
  trace("\tremoved from the file");
  // The replacement zombi goes to the end of the list, so the player changes its place in the join
  // order.
  removePlayerFromList(name);
  return addZombiPlayer(id, name);
}

MSMPlayer_i* PlayerRegistry::findPlayer(const std::string& name) const {
  return players.first_named(name);
}

MSMPlayer_i* PlayerRegistry::lookUpPlayer(MSMPlayer_ptr player) const {
  // The tie is returned with a reference added, which is dropped at once. The servant is accepted
  // only if the list holds it.
  MSMPlayerMSMPlayer_i* tie = broker::local_servant_as<MSMPlayerMSMPlayer_i>(poa, player);
  if (!tie) return nullptr;
  MSMPlayer_i* servant = tie->_tied_object();
  tie->_remove_ref();
  return players.find(servant) == players.end() ? nullptr : servant;
}

MSMPlayer_ptr PlayerRegistry::refOf(const MSMPlayer_i* servant) const {
  const auto entry = players.find(servant);
  return entry == players.end() ? MSMPlayer::_nil() : entry->ref.in();
}

void PlayerRegistry::removePlayerFromList(const std::string& name) {
  // Erasing the entry releases its MSMPlayer_var, which is the registry's reference to the object.
  if (MSMPlayer_i* first = players.first_named(name)) players.erase(first);  // releases our reference
}

void PlayerRegistry::removeOutOfDate(const std::vector<std::string>& names) {
  trace("Checking out-of-date players... ");
  // The set makes each check a logarithmic lookup rather than a walk of names.
  const std::set<std::string> known(names.begin(), names.end());
  for (auto entry = players.begin(); entry != players.end();) {
    const std::string name = entry->servant->playerName();
    if (known.count(name)) {
      trace("Player " + name + " is ok");
      ++entry;
      continue;
    }
    trace("Player " + name + " is out of date");
    // A failure in the file is only traced, and the object is still dropped.
    try {
      remPlayerEntry(name);
    } catch (const Playgate::Reject& r) {
      trace("Player " + name + " can't be removed from players file.");
      trace(std::string("Reason: ") + r.reason.in());
    }
    // erase returns the next entry, so the walk goes on without the removed one.
    entry = players.erase(entry);
  }
}

void PlayerRegistry::bringInStep(const MsmPlayerList& list, const std::vector<std::string>& names) {
  trace("Checking zombi players and update existent players...");
  // names[k] is the name of list entry k, so names must hold at least MsmPlayerList_len names.
  for (u_int k = 0; k < list.MsmPlayerList_len; ++k) {
    MSMPlayer_i* entry = findPlayer(names[k]);
    if (entry)
      updatePlayer(entry, list.MsmPlayerList_val[k], names[k]);
    else
      addZombiPlayer(list.MsmPlayerList_val[k], names[k]);
  }
}

Playgate::PlayerSeq* PlayerRegistry::references(CORBA::ULong n) const {
  Playgate::PlayerSeq_var result = new Playgate::PlayerSeq;
  // With n = 5 and 3 players, the first 3 elements get references and the last 2 stay nil.
  result->length(n);
  CORBA::ULong k = 0;
  for (auto entry = players.begin(); k < n && entry != players.end(); ++entry, ++k)
    result[k] = MSMPlayer::_duplicate(entry->ref.in());
  return result._retn();
}

void PlayerRegistry::deletePlayer(MSMPlayer_i* player) {
  // The name and the owner flag are read before the entry is erased, because the servant is not
  // touched after that.
  const std::string name = player->playerName();
  const bool owned = player->IamNotZombi();
  // The stream manager first: the owner line goes only with the player.
  *status = msmPlayerDelete(*server, player->playerId());
  // A status of REJECT_NO_SUCH_PLAYER counts as already deleted and does not stop the removal. Any
  // other failure goes to processStatus before anything is erased.
  if (*status != 0 && *status != Playgate::REJECT_NO_SUCH_PLAYER)
    Utils::processStatus(*server, *status);
  players.erase(player);
  trace("Player deleted");
  trace("Number of players: " + std::to_string(players.size()));
  // A zombi player has no owner line, so none is removed for it.
  if (owned) remPlayerEntry(name);
}

std::string PlayerRegistry::readPlayersOwner(const std::string& player) {
  // The file is read once for the whole start-up, not once per player.
  if (!ownersRead) {
    ownersRead = true;
    owners = ownersFile.load();
  }
  std::string owner;
  // A failed lookup in the index raises its Reject through pass_on.
  pass_on(owners.owner_of(player, owner));
  return owner;
}

void PlayerRegistry::remUnusedPlayerEntries() {
  title("remUnusedPlayerEntries");
  pass_on(ownersFile.remove_unused(
      [this](const std::string& name) { return findPlayer(name) != nullptr; }));
}

void PlayerRegistry::addPlayerEntry(const std::string& player, const std::string& owner) {
  title("addPlayerEntry");
  pass_on(ownersFile.add_entry(player, owner));
}

void PlayerRegistry::remPlayerEntry(const std::string& player) {
  // Only a trace line is written here, unlike the title banner that addPlayerEntry writes.
  trace("\t##remPlayerEntry");
  pass_on(ownersFile.remove_entry(player));
}
