// Playgate_i.cpp -- the entry object's operations: logins, the
// administration object, the connection itself, players looked up, listed
// and deleted through the registries, and titles. The start-up is in
// start_up.cpp, the time arithmetic in time_ops.cpp.
#include "Playgate_i.h"

#include "text_lines.h"
#include "records.h"
#include "title.h"
#include "trace.h"
#include "utils.h"

#include <memory>
#include <new>
#include <vector>

MSMClient_ptr Playgate_i::regist(const char* user, const char* password) {
  title("regist");
  // When authorize answers false, the login is not refused: the caller gets the client object of
  // the name "nobody".
  const bool known = accounts.authorize(user, password);
  // The registry keeps one object per name, shared by every login of it. _duplicate gives the
  // caller its own reference.
  return MSMClient::_duplicate(clients.addUniqueClient(known ? user : "nobody"));
}

MSMAdmin_ptr Playgate_i::admin(MSMClient_ptr client) {
  title("admin");
  MSMClient_i* caller = clients.lookUpClients(client);
  // Only the user named "root" passes this check.
  if (!caller->superUser())
    Utils::reject(Playgate::REJECT_INSUFFICIENT_AUTHORIZATION, "You aren't superuser!");
  // The same administration object is handed out on every call.
  return MSMAdmin::_duplicate(adminObject.in());
}

void Playgate_i::reconnect() {
  title("reconnect");
  // The member is cleared before opening again, so a failed open leaves null rather than the
  // closed handle. Only the open's status is passed to processStatus.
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
  MSMClient_i* caller = clients.lookUpClients(client);
  const std::string name = playerName ? playerName : "";
  const int smOption = lookupMode(*caller, name, option);
  const MsmTime when = Utils::timeU2msmTime(time);
  MsmPlayer id{};
  status = msmPlayerLookup(server, name.c_str(), when, smOption, &id);
  // For CREATE and EXCL, REJECT_PLAYER_ACTIVE means the stream manager already had the player.
  // That case is treated as found, not raised; for FIND the same status is raised.
  const bool existed = option != Playgate::LOOKUP_FIND && status == Playgate::REJECT_PLAYER_ACTIVE;
  if (status != 0 && !existed) Utils::processStatus(server, status);
  trace("\t\t succeded!");
  // A new registry object is made only when a create option actually created the player. A
  // successful FIND, or an active player, goes to foundPlayer.
  if (option != Playgate::LOOKUP_FIND && !existed)
    return MSMPlayer::_duplicate(createdPlayer(*caller, option, id, name));
  // Only EXCL reports an existing player. CREATE on an active player returns it with alreadyExists
  // false.
  if (option == Playgate::LOOKUP_EXCL) alreadyExists = true;
  return MSMPlayer::_duplicate(foundPlayer(option, id, name));
}

int Playgate_i::lookupMode(const MSMClient_i& caller, const std::string& name,
                           Playgate::LookupOption option) {
  switch (option) {
    case Playgate::LOOKUP_FIND:
      // In the server access list, FIND needs ACCESS_READ, while CREATE and EXCL need
      // ACCESS_ADMIN.
      accounts.checkServerACL(caller.name, MSMPlayer::ACCESS_READ);
      trace("msmPlayerLookup (" + name + ",FIND)");
      return MSM_LOOKUP_FIND;
    case Playgate::LOOKUP_CREATE:
    case Playgate::LOOKUP_EXCL: {
      accounts.checkServerACL(caller.name, MSMPlayer::ACCESS_ADMIN);
      trace("playerLookup (" + name + (option == Playgate::LOOKUP_CREATE ? ",CREATE)" : ",EXCL)"));
      // The owner line could not hold it: refused before the stream manager makes it.
      const std::string problem = pgfiles::line_end_problem(name, "Player name");
      if (!problem.empty()) Utils::reject(Playgate::REJECT_BADARG, problem);
      // CREATE and EXCL send the same exclusive mode. They differ only in how an active player is
      // reported above.
      return MSM_LOOKUP_CREATE_EXCLUSIVE;
    }
    default:
      Utils::reject(Playgate::REJECT_BADARG, "Unknown lookup option");
  }
}

// The stream manager had the player: the registry's object of that name,
// kept or replaced, or a new zombi player.
MSMPlayer_ptr Playgate_i::foundPlayer(Playgate::LookupOption option, const MsmPlayer id,
                                      const std::string& name) {
  // The registry is searched by name. The id comes from the stream manager's answer.
  MSMPlayer_i* entry = players.findPlayer(name);
  if (!entry) {
    trace(option == Playgate::LOOKUP_FIND ? "\t found in SMC, not found in list"
                                          : "\t active in SMC not found in list");
    // A player the registry does not know is wrapped as a zombi player.
    return players.addZombiPlayer(id, name);
  }
  trace("\t found in SMC, found in list");
  // The existing entry is given the id the stream manager returned now.
  return players.updatePlayer(entry, id, name);
}

// The stream manager made the player just now for caller; a stale object
// of that name goes first, with its owner line.
MSMPlayer_ptr Playgate_i::createdPlayer(const MSMClient_i& caller, Playgate::LookupOption option,
                                        const MsmPlayer id, const std::string& name) {
  trace(option == Playgate::LOOKUP_CREATE ? "Not found in SMC " : "\t not found in SMC");
  // A stale entry of the same name loses its file line first. If that fails, the player just
  // created is deleted from the stream manager and the Reject propagates.
  if (players.findPlayer(name)) {
    trace("found in the list");
    try {
      players.remPlayerEntry(name);
    } catch (const Playgate::Reject&) {
      status = msmPlayerDelete(server, id);
      trace(status == 0
                ? "Player isn't removed from the list, just created one removed from server"
                : "Player isn't removed from the list, deleting just created FAILED");
      throw;
    }
    trace("\tremoved from the file");
    // The registry entry is dropped only after its file line is gone.
    players.removePlayerFromList(name);
  } else {
    trace("not found in the list");
  }
  // The caller's name becomes the owner of the new player.
  return players.addPlayer(caller.name, name, id);
}

Playgate::PlayerSeq* Playgate_i::playerList(MSMClient_ptr client) {
  title("playerList");
  accounts.checkServerACL(clients.lookUpClients(client)->name, MSMPlayer::ACCESS_READ);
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
  // The names follow the order of the stream manager's list.
  for (u_int k = 0; k < n; ++k) names.push_back(players.getSmcPlayerName(list->MsmPlayerList_val[k]));
  trace("List of player's names created");
  // Registry entries whose names are not in the list are dropped first. The rest are then brought
  // in step with the list, and references are built for its n players.
  players.removeOutOfDate(names);
  players.bringInStep(*list, names);
  Playgate::PlayerSeq_var result = players.references(n);
  trace("Results of function invocation created");
  return result._retn();
}

void Playgate_i::deletePlayer(MSMClient_ptr client, MSMPlayer_ptr player) {
  trace("Beggining of playerDelete ");
  accounts.checkServerACL(clients.lookUpClients(client)->name, MSMPlayer::ACCESS_ADMIN);
  // A reference that names none of the registered players gives null here.
  MSMPlayer_i* target = players.lookUpPlayer(player);
  // A reference that is none of our players has nothing to delete.
  if (!target) {
    trace("Player not found.");
    return;
  }
  // Deleting needs ADMIN twice: in the server access list, and on the player itself (on a zombi
  // player any recognised caller holds it).
  target->checkAccess(client, MSMPlayer::ACCESS_ADMIN);
  trace("User is allowed to delete players ");
  trace("Player " + target->playerName() + " found. Trying delete...");
  players.deletePlayer(target);
}

void Playgate_i::playerDelete(MSMClient_ptr client, MSMPlayer_ptr player,
                              Playgate::RejectType& code, CORBA::String_out reason) {
  title("playerDelete");
  // A Reject is turned into the out values. When nothing is raised, including for an unknown
  // player, the answer is REJECT_SUCCESS with an empty reason. Exceptions other than Reject still
  // propagate.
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
  // Titles are checked against ACCESS_READ in the server access list.
  accounts.checkServerACL(clients.lookUpClients(client)->name, MSMAdmin::ACCESS_READ);
  MsmTitle* got = nullptr;
  status = msmTitleGetStatus(server, titleName ? titleName : "", &got);
  Utils::processStatus(server, status);
  std::unique_ptr<MsmTitle, int (*)(MsmTitle*)> held(got, msmTitleStatusFree);
  try {
    // An allocation failure during conversion becomes REJECT_NO_MEM, and held frees the library's
    // record either way.
    return records::title_from_library(*got);
  } catch (const std::bad_alloc&) {
    Utils::reject(Playgate::REJECT_NO_MEM, "Not enough memory");
  }
}

Playgate::TitleList* Playgate_i::getTitleList(MSMClient_ptr client, const char* startName,
                                              CORBA::UShort count) {
  title("getTitleList");
  accounts.checkServerACL(clients.lookUpClients(client)->name, MSMAdmin::ACCESS_READ);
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
