// Playgate_i.cpp -- the gateway's start-up, its registry of client and
// player objects, and the entry operations on the connection itself.
#include "Playgate_i.h"

#include "broker.h"
#include "object_ids.h"
#include "owner_lines.h"
#include "title.h"
#include "trace.h"
#include "unbuilt.h"
#include "utils.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

[[noreturn]] void fail(const std::string& line, int status) {
  trace_err(line);
  broker::exit_process(status);
}

const char kNoClient[] = "MSMClient not authorized";

}  // namespace

Playgate_i::Playgate_i(PortableServer::POA_ptr poa_in, const std::string& root_password,
                       const std::string& host_in, const GatewayFiles& files)
    : poa(PortableServer::POA::_duplicate(poa_in)), host(host_in), playerFile(files.player_file) {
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
      activate_unguessable(poa, new MSMAdminMSMAdmin_i(adminServant, true));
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
  players.reserve(list->MsmPlayerList_len);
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
  trace("Looking for player " + player + " owner");
  // The file is read once for the whole start-up, not once per player.
  if (!ownersRead) {
    ownersRead = true;
    std::ifstream in(playerFile);
    if (!in) {
      ownersFailure = Playgate::REJECT_FILE_OPEN_FAILED;
    } else {
      std::ostringstream text;
      text << in.rdbuf();
      if (in.bad())
        ownersFailure = Playgate::REJECT_BAD_FILE_OP;
      else
        owners = owners_of(text.str());
    }
  }
  if (ownersFailure == Playgate::REJECT_FILE_OPEN_FAILED)
    Utils::reject(Playgate::REJECT_FILE_OPEN_FAILED, "Opening file with player's owners failed");
  if (ownersFailure == Playgate::REJECT_BAD_FILE_OP)
    Utils::reject(Playgate::REJECT_BAD_FILE_OP, "Bad file operation. Reading player's owner failed");
  auto it = owners.find(player);
  if (it == owners.end())
    Utils::reject(Playgate::REJECT_NO_SUCH_PLAYER, "Player not found in player's owner file");
  trace("Player " + player + " owner found: " + it->second);
  return it->second;
}

void Playgate_i::remUnusedPlayerEntries() {
  title("remUnusedPlayerEntries");
  // Pruning rewrites the file; it comes with the file's update protocol.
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
  MSMPlayer_i* servant = new MSMPlayer_i(owner, ownerName, name, id, &server);
  CORBA::Object_var ref = activate_unguessable(poa, new MSMPlayerMSMPlayer_i(servant, true));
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
  CORBA::Object_var ref = activate_unguessable(poa, new MSMClientMSMClient_i(servant, true));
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
  for (const PlayerEntry& entry : players)
    if (entry.servant == servant) return servant;
  return nullptr;
}

MSMPlayer_i* Playgate_i::findPlayer(const std::string& name) {
  for (const PlayerEntry& entry : players)
    if (entry.servant->playerName() == name) return entry.servant;
  return nullptr;
}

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

MSMPlayer_ptr Playgate_i::playerLookup(MSMClient_ptr client, const char*, const Playgate::TimeU&,
                                       Playgate::LookupOption, CORBA::Boolean& alreadyExists) {
  title("playerLookup");
  alreadyExists = false;
  lookUpClients(client);
  unbuilt();
}

Playgate::PlayerSeq* Playgate_i::playerList(MSMClient_ptr client) {
  title("playerList");
  lookUpClients(client);
  unbuilt();
}

void Playgate_i::playerDelete(MSMClient_ptr client, MSMPlayer_ptr, Playgate::RejectType& code,
                              CORBA::String_out reason) {
  title("playerDelete");
  code = Playgate::REJECT_SUCCESS;
  reason = CORBA::string_dup("");
  try {
    lookUpClients(client);
    unbuilt();
  } catch (const Playgate::Reject& r) {
    code = r.code;
    reason = CORBA::string_dup(r.reason.in());
  }
}

Playgate::Title* Playgate_i::getTitleStatus(MSMClient_ptr client, const char*) {
  title("getTitleStatus");
  lookUpClients(client);
  unbuilt();
}

Playgate::TitleList* Playgate_i::getTitleList(MSMClient_ptr client, const char*, CORBA::UShort) {
  title("getTitleList");
  lookUpClients(client);
  unbuilt();
}
