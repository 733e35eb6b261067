// start_up.cpp -- the gateway's start-up, which is the entry object's
// construction: the stream manager first, then the administration object,
// root's password, the zombi client and one player object for every player
// the stream manager reports, all before the naming service is contacted.
#include "Playgate_i.h"

#include "broker.h"
#include "trace.h"

namespace {

[[noreturn]] void fail(const std::string& line, int status) {
  trace_err(line);
  broker::exit_process(status);
}

}  // namespace

Playgate_i::Playgate_i(PortableServer::POA_ptr poa_in, const std::string& root_password,
                       const std::string& host_in, const GatewayFiles& files)
    : poa(PortableServer::POA::_duplicate(poa_in)),
      host(host_in),
      accounts(files.acl_file, files.passwd_file),
      clients(poa_in, accounts),
      players(poa_in, &server, &status, clients, files.player_file) {
  trace("FILE'S NAMES: ");
  trace("\tserverAclFileName: " + files.acl_file);
  trace("\tpasswdFileName: " + files.passwd_file);
  trace("\tplayerFileName: " + files.player_file);
  connect();
  makeAdmin();
  setRootPassword(root_password);
  try {
    players.makeZombiClient();
  } catch (const Playgate::Reject&) {
    fail("Not enough memory for zombi client", 1);
  }
  addStartPlayers();
  try {
    players.remUnusedPlayerEntries();
  } catch (const Playgate::Reject& r) {
    trace_err("Can't delete unused player entries from file.");
    fail(std::string("Reason: ") + r.reason.in(), 1);
  }
  trace("Length of local list of players: " + std::to_string(players.size()));
  trace("");
  trace("\t\t SERVER CREATED!");
}

Playgate_i::~Playgate_i() { playgateClose(server); }

// The stream manager comes first: without it the gateway has nothing to offer.
void Playgate_i::connect() {
  status = playgateOpen(host.c_str(), &server);
  if (status != 0) {
    trace_err("Can't connect to Media Stream Manager server.");
    fail(std::string("\tReason: ") + msmErrorMsg(server, status), 1);
  }
}

void Playgate_i::makeAdmin() {
  adminServant = new MSMAdmin_i(&server, accounts);
  CORBA::Object_var admin_ref =
      broker::activate_random(poa, new MSMAdminMSMAdmin_i(adminServant, true));
  adminObject = MSMAdmin::_narrow(admin_ref.in());
  if (CORBA::is_nil(adminObject)) fail("Not enough memory for administrator", 3);
}

// Every start sets root's hash from -r: a new line, or the one there changed.
void Playgate_i::setRootPassword(const std::string& password) {
  try {
    accounts.addUser("root", password);
  } catch (const Playgate::Reject& r) {
    if (r.code != Playgate::REJECT_ALREADY_EXISTS) {
      trace(std::string("Setting password for superuser failed. Reason: ") + r.reason.in());
      broker::exit_process(1);
    }
    try {
      accounts.changePasswd("root", password);
    } catch (const Playgate::Reject& r2) {
      trace(std::string("Changing password for root failed: ") + r2.reason.in());
      broker::exit_process(1);
    }
  }
}

void Playgate_i::addStartPlayers() {
  MsmPlayerList* list = nullptr;
  status = msmPlayerList(server, &list);
  if (status != 0) {
    trace_err("Can't get list of players on SMC server.");
    fail(std::string("\tReason: ") + msmErrorMsg(server, status), 1);
  }
  trace(list->MsmPlayerList_len == 0 ? "No players at MSM server" : "Player list got");
  for (u_int k = 0; k < list->MsmPlayerList_len; ++k) addStartPlayer(list->MsmPlayerList_val[k]);
  msmPlayerListFree(list);
}

// One player that the stream manager reported at start: owned by the user
// of its owner line, else a zombi player.
void Playgate_i::addStartPlayer(const MsmPlayer id) {
  std::string name;
  try {
    name = players.getSmcPlayerName(id);
  } catch (const Playgate::Reject& r) {
    trace_err("Can't get player name.");
    fail(std::string("\tReason: ") + r.reason.in(), 1);
  }
  trace("\tChecking player " + name);
  try {
    const std::string owner = players.readPlayersOwner(name);
    MSMClient_ptr owner_ref = clients.addUniqueClient(owner);
    players.addOwnerAccess(id, owner);
    if (CORBA::is_nil(players.addPlayerObject(owner_ref, owner, name, id)))
      fail("Not enough memory for new player.", 3);
    trace("Player  " + name + "  added to the list");
  } catch (const Playgate::Reject& r) {
    trace("Problems with creation of " + name + " player: " + r.reason.in());
    trace("Creating zombi's player...");
    try {
      players.addZombiPlayer(id, name);
    } catch (const Playgate::Reject& r2) {
      fail(std::string("Error: ") + r2.reason.in(), 3);
    }
  }
}
