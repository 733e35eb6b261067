// owed_clients.h -- the give-back of a gateway's client object that its
// gateway did not take back (made after its call timed out, or its
// close_client unanswered), owed on the server whose gateway it is as a
// failed copy's client object is: journaled, tried again with the work owed
// there, after a stop at the next start. One whose gateway no registered
// server has yet (asked while its server is registered or loaded) waits
// until one has it.
#pragma once

#include "server_state.h"

#include <memory>
#include <string>

struct Gateway;

// Without the server lock: owes ref's give-back on the registered server
// whose gateway g is, or keeps it until one is (owe_waiting_clients).
void owe_client_give_back(ServerState& st, const std::shared_ptr<Gateway>& g,
                          const std::string& ref);

// Without the server lock: the give-backs kept so far are owed on the
// servers whose gateways they are now; one whose gateway no record holds
// any more (its registration refused) is left to it, with a line.
void owe_waiting_clients(ServerState& st);
