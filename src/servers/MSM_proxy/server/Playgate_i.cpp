// Playgate_i.cpp -- the gateway's start-up, its registry of client and
// player objects, and the entry operations on the connection itself.
#include "Playgate_i.h"

#include "broker.h"
#include "text_lines.h"
#include "records.h"
#include "title.h"
#include "trace.h"
#include "utils.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <set>
#include <sstream>

namespace {

[[noreturn]] void fail(const std::string& line, int status) {
  trace_err(line);
  broker::exit_process(status);
}

const char kNoClient[] = "MSMClient not authorized";

void pass_on(const pgfiles::Outcome& o) {
  if (!o.ok()) Utils::reject(static_cast<Playgate::RejectType>(o.code), o.reason);
}

}  // namespace

Playgate_i::Playgate_i(PortableServer::POA_ptr poa_in, const std::string& root_password,
                       const std::string& host_in, const GatewayFiles& files)
    : poa(PortableServer::POA::_duplicate(poa_in)),
      host(host_in),
      playerFile(files.player_file),
      ownersFile(files.player_file, [](const std::string& line) { trace(line); }) {
  trace("FILE'S NAMES: ");
  trace("\tserverAclFileName: " + files.acl_file);
  trace("\tpasswdFileName: " + files.passwd_file);
  trace("\tplayerFileName: " + files.player_file);

  // The stream manager comes first: without it the gateway has nothing to offer.
  status = playgateOpen(host.c_str(), &server);
  if (status != 0) {
    trace_err("Can't connect to Media Stream Manager server.");
    fail(std::string("\tReason: ") + msmErrorMsg(server, status), 1);
  }

  adminServant = new MSMAdmin_i(&server, files.acl_file, files.passwd_file);
  CORBA::Object_var admin_ref =
      broker::activate_random(poa, new MSMAdminMSMAdmin_i(adminServant, true));
  adminObject = MSMAdmin::_narrow(admin_ref.in());
  if (CORBA::is_nil(adminObject)) fail("Not enough memory for administrator", 3);

  try {
    adminServant->addUser("root", root_password.c_str());
  } catch (const Playgate::Reject& r) {
    if (r.code == Playgate::REJECT_ALREADY_EXISTS) {
      try {
        adminServant->changePasswd("root", root_password.c_str());
      } catch (const Playgate::Reject& r2) {
        trace(std::string("Changing password for root failed: ") + r2.reason.in());
        broker::exit_process(1);
      }
    } else {
      trace(std::string("Setting password for superuser failed. Reason: ") + r.reason.in());
      broker::exit_process(1);
    }
  }
  MSMClient_i::admin = adminServant;

  try {
    zombiClient = MSMClient::_duplicate(addUniqueClient("zombi"));
  } catch (const Playgate::Reject&) {
    fail("Not enough memory for zombi client", 1);
  }

  MsmPlayerList* list = nullptr;
  status = msmPlayerList(server, &list);
  if (status != 0) {
    trace_err("Can't get list of players on SMC server.");
    fail(std::string("\tReason: ") + msmErrorMsg(server, status), 1);
  }
  trace(list->MsmPlayerList_len == 0 ? "No players at MSM server" : "Player list got");
  for (u_int k = 0; k < list->MsmPlayerList_len; ++k) addStartPlayer(list->MsmPlayerList_val[k]);
  msmPlayerListFree(list);

  try {
    remUnusedPlayerEntries();
  } catch (const Playgate::Reject& r) {
    trace_err("Can't delete unused player entries from file.");
    fail(std::string("Reason: ") + r.reason.in(), 1);
  }
  trace("Length of local list of players: " + std::to_string(players.size()));
  trace("");
  trace("\t\t SERVER CREATED!");
}

Playgate_i::~Playgate_i() { playgateClose(server); }

// One player that the stream manager reported at start: owned by the user
// of its owner line, else a zombi player.
void Playgate_i::addStartPlayer(const MsmPlayer id) {
  std::string name;
  try {
    name = getSmcPlayerName(id);
  } catch (const Playgate::Reject& r) {
    trace_err("Can't get player name.");
    fail(std::string("\tReason: ") + r.reason.in(), 1);
  }
  trace("\tChecking player " + name);
  try {
    const std::string owner = readPlayersOwner(name);
    MSMClient_ptr owner_ref = addUniqueClient(owner);
    addOwnerAccess(id, owner);
    if (CORBA::is_nil(addPlayerObject(owner_ref, owner, name, id)))
      fail("Not enough memory for new player.", 3);
    trace("Player  " + name + "  added to the list");
  } catch (const Playgate::Reject& r) {
    trace("Problems with creation of " + name + " player: " + r.reason.in());
    trace("Creating zombi's player...");
    try {
      addZombiPlayer(id, name);
    } catch (const Playgate::Reject& r2) {
      fail(std::string("Error: ") + r2.reason.in(), 3);
    }
  }
}

std::string Playgate_i::readPlayersOwner(const std::string& player) {
  // The file is read once for the whole start-up, not once per player.
  if (!ownersRead) {
    ownersRead = true;
    owners = ownersFile.load();
  }
  std::string owner;
  pass_on(owners.owner_of(player, owner));
  return owner;
}

void Playgate_i::remUnusedPlayerEntries() {
  title("remUnusedPlayerEntries");
  pass_on(ownersFile.remove_unused(
      [this](const std::string& name) { return findPlayer(name) != nullptr; }));
}

void Playgate_i::addPlayerEntry(const std::string& player, const std::string& owner) {
  title("addPlayerEntry");
  pass_on(ownersFile.add_entry(player, owner));
}

void Playgate_i::remPlayerEntry(const std::string& player) {
  trace("\t##remPlayerEntry");
  pass_on(ownersFile.remove_entry(player));
}

void Playgate_i::removePlayerFromList(const std::string& name) {
  if (MSMPlayer_i* first = players.first_named(name)) players.erase(first);  // releases our reference
}

MSMPlayer_ptr Playgate_i::refOf(MSMPlayer_i* servant) {
  const auto entry = players.find(servant);
  return entry == players.end() ? MSMPlayer::_nil() : entry->ref.in();
}

MSMPlayer_ptr Playgate_i::addPlayer(MSMClient_i* owner, const std::string& name,
                                    const MsmPlayer id) {
  addOwnerAccess(id, owner->name);
  MSMClient_ptr owner_ref = clients.at(owner->name).ref.in();
  MSMPlayer_ptr player = addPlayerObject(owner_ref, owner->name, name, id);
  if (CORBA::is_nil(player))
    Utils::reject(Playgate::REJECT_NO_MEM, "I can't add new player. Reason:\n\tNot enough memory");
  trace("Player " + name + " added to the list");
  try {
    addPlayerEntry(name, owner->name);
  } catch (const Playgate::Reject&) {
    trace("Adding player " + name + "to the file FAILED.");
    removePlayerFromList(name);
    status = msmPlayerDelete(server, id);
    trace(status != 0 ? "\t\tZombi player " + name + "remained in SMC"
                      : "\t\tPlayer " + name + " removed from SMC");
    throw;
  }
  trace("Player " + name + " added");
  return player;
}

MSMPlayer_ptr Playgate_i::updatePlayer(MSMPlayer_i* player, const MsmPlayer id,
                                       const std::string& name) {
  if (player->existsOnSMC()) {
    trace("This player " + name + " exists on SMC");
    return refOf(player);
  }
  trace("This player " + name + " NOT exists on SMC");
  try {
    remPlayerEntry(name);
  } catch (const Playgate::Reject& r) {
    trace("Player hasn't been removed from the file.");
    trace(std::string("Reason: ") + r.reason.in());
    throw;
  }
  trace("\tremoved from the file");
  removePlayerFromList(name);
  return addZombiPlayer(id, name);
}

std::string Playgate_i::getSmcPlayerName(const MsmPlayer id) {
  MsmPlayStatus* play_status = nullptr;
  status = msmPlayerGetPlayStatus(server, id, &play_status);
  Utils::processStatus(server, status);
  std::string name = play_status->info ? play_status->info : "";
  msmPlayerPlayStatusFree(play_status);
  return name;
}

void Playgate_i::addOwnerAccess(const MsmPlayer id, const std::string& owner) {
  std::string line = "Adding access to user " + owner + " ...";
  std::string owner_copy = owner;
  MsmAccessRight right{};
  right.name = &owner_copy[0];
  right.access = MSMPlayer::ACCESS_ALL;
  right.op = 0;
  MsmAccessList list{};
  list.MsmAccessList_len = 1;
  list.MsmAccessList_val = &right;
  status = msmPlayerSetAccess(server, id, &list);
  if (status != 0) trace(line);
  Utils::processStatus(server, status);
  trace(line + "   Added");
}

MSMPlayer_ptr Playgate_i::addPlayerObject(MSMClient_ptr owner, const std::string& ownerName,
                                          const std::string& name, const MsmPlayer id) {
  MSMPlayer_i* servant = new MSMPlayer_i(owner, ownerName, name, id, &server, this);
  CORBA::Object_var ref = broker::activate_random(poa, new MSMPlayerMSMPlayer_i(servant, true));
  MSMPlayer_var player = MSMPlayer::_narrow(ref.in());
  if (CORBA::is_nil(player)) return MSMPlayer::_nil();
  players.push_back({player, servant});
  return players.back().ref.in();
}

MSMPlayer_ptr Playgate_i::addZombiPlayer(const MsmPlayer id, const std::string& name) {
  MSMPlayer_ptr player = addPlayerObject(zombiClient.in(), "zombi", name, id);
  if (CORBA::is_nil(player)) Utils::reject(Playgate::REJECT_NO_MEM, "No memory for new zombi player");
  trace("\t New zombi player added to the list.");
  return player;
}

MSMClient_ptr Playgate_i::addUniqueClient(const std::string& name) {
  auto it = clients.find(name);
  if (it != clients.end()) {
    trace("User " + name + " has been found. ");
    return it->second.ref.in();
  }
  MSMClient_i* servant = new MSMClient_i(name);
  CORBA::Object_var ref = broker::activate_random(poa, new MSMClientMSMClient_i(servant, true));
  MSMClient_var client = MSMClient::_narrow(ref.in());
  if (CORBA::is_nil(client)) Utils::reject(Playgate::REJECT_NO_MEM, "Not enough memory");
  ClientEntry& entry = clients[name];
  entry.ref = client._retn();
  entry.servant = servant;
  trace("User " + name + " created.");
  return entry.ref.in();
}

MSMClient_i* Playgate_i::lookUpClients(MSMClient_ptr client) {
  MSMClientMSMClient_i* tie = broker::local_servant_as<MSMClientMSMClient_i>(poa, client);
  MSMClient_i* servant = nullptr;
  if (tie) {
    servant = tie->_tied_object();
    tie->_remove_ref();  // the registry keeps the object alive
    auto it = clients.find(servant->name);
    if (it == clients.end() || it->second.servant != servant) servant = nullptr;
  }
  if (!servant) Utils::reject(Playgate::REJECT_AUTH_FAILED, kNoClient);
  return servant;
}

MSMPlayer_i* Playgate_i::lookUpPlayer(MSMPlayer_ptr player) {
  MSMPlayerMSMPlayer_i* tie = broker::local_servant_as<MSMPlayerMSMPlayer_i>(poa, player);
  if (!tie) return nullptr;
  MSMPlayer_i* servant = tie->_tied_object();
  tie->_remove_ref();
  return players.find(servant) == players.end() ? nullptr : servant;
}

MSMPlayer_i* Playgate_i::findPlayer(const std::string& name) { return players.first_named(name); }

MSMClient_ptr Playgate_i::regist(const char* user, const char* password) {
  title("regist");
  const bool known = adminServant->authorize(user, password);
  return MSMClient::_duplicate(addUniqueClient(known ? user : "nobody"));
}

MSMAdmin_ptr Playgate_i::admin(MSMClient_ptr client) {
  title("admin");
  MSMClient_i* caller = lookUpClients(client);
  if (!caller->superUser())
    Utils::reject(Playgate::REJECT_INSUFFICIENT_AUTHORIZATION, "You aren't superuser!");
  return MSMAdmin::_duplicate(adminObject.in());
}

void Playgate_i::reconnect() {
  title("reconnect");
  status = playgateClose(server);
  server = nullptr;
  status = playgateOpen(host.c_str(), &server);
  Utils::processStatus(server, status);
}

CORBA::ULong Playgate_i::getVersion() {
  title("getVersion");
  int version = 0;
  status = playgateGetVersion(server, &version);
  Utils::processStatus(server, status);
  return static_cast<CORBA::ULong>(version);
}

Playgate::TimeU Playgate_i::getTimeout() {
  title("getTimeout");
  MsmTime t{};
  status = playgateGetTimeout(server, &t);
  Utils::processStatus(server, status);
  return Utils::msmTime2timeU(t);
}

MSMPlayer_ptr Playgate_i::playerLookup(MSMClient_ptr client, const char* playerName,
                                       const Playgate::TimeU& time, Playgate::LookupOption option,
                                       CORBA::Boolean& alreadyExists) {
  title("playerLookup");
  alreadyExists = false;
  MSMClient_i* caller = lookUpClients(client);
  const std::string name = playerName ? playerName : "";
  int smOption = MSM_LOOKUP_CREATE_EXCLUSIVE;
  switch (option) {
    case Playgate::LOOKUP_FIND:
      adminServant->checkServerACL(*caller, MSMPlayer::ACCESS_READ);
      trace("msmPlayerLookup (" + name + ",FIND)");
      smOption = MSM_LOOKUP_FIND;
      break;
    case Playgate::LOOKUP_CREATE:
    case Playgate::LOOKUP_EXCL:
      adminServant->checkServerACL(*caller, MSMPlayer::ACCESS_ADMIN);
      trace("playerLookup (" + name + (option == Playgate::LOOKUP_CREATE ? ",CREATE)" : ",EXCL)"));
      // The owner line could not hold it: refused before the stream manager makes it.
      {
        const std::string problem = pgfiles::line_end_problem(name, "Player name");
        if (!problem.empty()) Utils::reject(Playgate::REJECT_BADARG, problem);
      }
      break;
    default:
      Utils::reject(Playgate::REJECT_BADARG, "Unknown lookup option");
  }
  const MsmTime when = Utils::timeU2msmTime(time);
  MsmPlayer id{};
  status = msmPlayerLookup(server, name.c_str(), when, smOption, &id);
  const bool existed = option != Playgate::LOOKUP_FIND && status == Playgate::REJECT_PLAYER_ACTIVE;
  if (status != 0 && !existed) Utils::processStatus(server, status);
  trace("\t\t succeded!");

  MSMPlayer_ptr chosen;
  if (option == Playgate::LOOKUP_FIND || existed) {
    if (option == Playgate::LOOKUP_EXCL) alreadyExists = true;
    MSMPlayer_i* entry = findPlayer(name);
    if (!entry) {
      trace(option == Playgate::LOOKUP_FIND ? "\t found in SMC, not found in list"
                                            : "\t active in SMC not found in list");
      chosen = addZombiPlayer(id, name);
    } else {
      trace("\t found in SMC, found in list");
      chosen = updatePlayer(entry, id, name);
    }
  } else {
    trace(option == Playgate::LOOKUP_CREATE ? "Not found in SMC " : "\t not found in SMC");
    if (findPlayer(name)) {
      trace("found in the list");
      try {
        remPlayerEntry(name);
      } catch (const Playgate::Reject&) {
        status = msmPlayerDelete(server, id);
        trace(status == 0
                  ? "Player isn't removed from the list, just created one removed from server"
                  : "Player isn't removed from the list, deleting just created FAILED");
        throw;
      }
      trace("\tremoved from the file");
      removePlayerFromList(name);
    } else {
      trace("not found in the list");
    }
    chosen = addPlayer(caller, name, id);
  }
  return MSMPlayer::_duplicate(chosen);
}

Playgate::PlayerSeq* Playgate_i::playerList(MSMClient_ptr client) {
  title("playerList");
  MSMClient_i* caller = lookUpClients(client);
  adminServant->checkServerACL(*caller, MSMPlayer::ACCESS_READ);
  trace("Before getting player list from SMC");
  MsmPlayerList* list = nullptr;
  status = msmPlayerList(server, &list);
  trace("After getting player list from SMC");
  Utils::processStatus(server, status);
  trace("processStatus hasn't thrown an exception");
  // The library's list is freed on every way out.
  std::unique_ptr<MsmPlayerList, int (*)(MsmPlayerList*)> held(list, msmPlayerListFree);
  const u_int n = list->MsmPlayerList_len;
  std::vector<std::string> names;
  names.reserve(n);
  for (u_int k = 0; k < n; ++k) names.push_back(getSmcPlayerName(list->MsmPlayerList_val[k]));
  trace("List of player's names created");

  trace("Checking out-of-date players... ");
  const std::set<std::string> known(names.begin(), names.end());
  for (auto entry = players.begin(); entry != players.end();) {
    const std::string name = entry->servant->playerName();
    if (known.count(name)) {
      trace("Player " + name + " is ok");
      ++entry;
      continue;
    }
    trace("Player " + name + " is out of date");
    try {
      remPlayerEntry(name);
    } catch (const Playgate::Reject& r) {
      trace("Player " + name + " can't be removed from players file.");
      trace(std::string("Reason: ") + r.reason.in());
    }
    entry = players.erase(entry);
  }

  trace("Checking zombi players and update existent players...");
  for (u_int k = 0; k < n; ++k) {
    MSMPlayer_i* entry = findPlayer(names[k]);
    if (entry)
      updatePlayer(entry, list->MsmPlayerList_val[k], names[k]);
    else
      addZombiPlayer(list->MsmPlayerList_val[k], names[k]);
  }

  Playgate::PlayerSeq_var result = new Playgate::PlayerSeq;
  result->length(n);
  u_int k = 0;
  for (auto entry = players.begin(); k < n && entry != players.end(); ++entry, ++k)
    result[k] = MSMPlayer::_duplicate(entry->ref.in());
  trace("Results of function invocation created");
  return result._retn();
}

void Playgate_i::deletePlayer(MSMClient_ptr client, MSMPlayer_ptr player) {
  trace("Beggining of playerDelete ");
  MSMClient_i* caller = lookUpClients(client);
  adminServant->checkServerACL(*caller, MSMPlayer::ACCESS_ADMIN);
  MSMPlayer_i* target = lookUpPlayer(player);
  // A reference that is none of our players has nothing to delete.
  if (!target) {
    trace("Player not found.");
    return;
  }
  target->checkAccess(client, MSMPlayer::ACCESS_ADMIN);
  trace("User is allowed to delete players ");
  const std::string name = target->playerName();
  trace("Player " + name + " found. Trying delete...");
  // The stream manager first: the owner line goes only with the player.
  status = msmPlayerDelete(server, target->playerId());
  if (status != 0 && status != Playgate::REJECT_NO_SUCH_PLAYER)
    Utils::processStatus(server, status);
  players.erase(target);
  trace("Player deleted");
  trace("Number of players: " + std::to_string(players.size()));
  if (target->IamNotZombi()) remPlayerEntry(name);
}

void Playgate_i::playerDelete(MSMClient_ptr client, MSMPlayer_ptr player,
                              Playgate::RejectType& code, CORBA::String_out reason) {
  title("playerDelete");
  code = Playgate::REJECT_SUCCESS;
  reason = CORBA::string_dup("");
  try {
    deletePlayer(client, player);
  } catch (const Playgate::Reject& r) {
    code = r.code;
    reason = CORBA::string_dup(r.reason.in());
  }
}

Playgate::Title* Playgate_i::getTitleStatus(MSMClient_ptr client, const char* titleName) {
  title("getTitleStatus");
  adminServant->checkServerACL(*lookUpClients(client), MSMAdmin::ACCESS_READ);
  MsmTitle* got = nullptr;
  status = msmTitleGetStatus(server, titleName ? titleName : "", &got);
  Utils::processStatus(server, status);
  std::unique_ptr<MsmTitle, int (*)(MsmTitle*)> held(got, msmTitleStatusFree);
  try {
    return records::title_from_library(*got);
  } catch (const std::bad_alloc&) {
    Utils::reject(Playgate::REJECT_NO_MEM, "Not enough memory");
  }
}

Playgate::TitleList* Playgate_i::getTitleList(MSMClient_ptr client, const char* startName,
                                              CORBA::UShort count) {
  title("getTitleList");
  adminServant->checkServerACL(*lookUpClients(client), MSMAdmin::ACCESS_READ);
  MsmTitleList* got = nullptr;
  // The page is the stream manager's answer as it stands: neither counted nor sorted here.
  status = msmTitleList(server, startName ? startName : "", count, &got);
  Utils::processStatus(server, status);
  std::unique_ptr<MsmTitleList, int (*)(MsmTitleList*)> held(got, msmTitleListFree);
  try {
    return records::title_list_from_library(*got);
  } catch (const std::bad_alloc&) {
    Utils::reject(Playgate::REJECT_NO_MEM, "Not enough memory");
  }
}
