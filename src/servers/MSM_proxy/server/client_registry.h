// client_registry.h -- the gateway's client objects, one per user name and
// made on first use, and the recognition of a client reference: through the
// POA (the servant behind it in this process), then in the registry, never
// by comparing reference texts. It reads a client object's name and calls
// none of its operations, nor any other servant's.
#pragma once

#include "MSM.hh"
#include "MSMClient_i.h"
#include "accounts.h"

#include <map>
#include <string>

class ClientRegistry {
 public:
  // Client objects are activated in poa and handed accounts.
  ClientRegistry(PortableServer::POA_ptr poa, Accounts& accounts);
  ClientRegistry(const ClientRegistry&) = delete;
  ClientRegistry& operator=(const ClientRegistry&) = delete;

  // The registry's own reference to the client object of name, made on
  // first use; Reject {3, "Not enough memory"} when none can be made.
  MSMClient_ptr addUniqueClient(const std::string& name);
  // The registered client object behind client; Reject {19, "MSMClient not
  // authorized"} for a reference that is not one of ours (nil included).
  MSMClient_i* lookUpClients(MSMClient_ptr client) const;
  // The registry's own reference to a registered name's object.
  MSMClient_ptr refOf(const std::string& name) const;

 private:
  struct Entry {
    MSMClient_var ref;
    MSMClient_i* servant;
  };

  PortableServer::POA_var poa;
  Accounts& accounts;
  std::map<std::string, Entry> clients;
};
