// client_registry.cpp -- client objects made once per user name and found
// again from their references.
#include "client_registry.h"

#include "broker.h"
#include "trace.h"
#include "utils.h"

ClientRegistry::ClientRegistry(PortableServer::POA_ptr poa_in, Accounts& accounts_in)
    : poa(PortableServer::POA::_duplicate(poa_in)), accounts(accounts_in) {}

MSMClient_ptr ClientRegistry::addUniqueClient(const std::string& name) {
  // Repeat calls for one name return the same object; only the first call for a name makes a
  // servant.
  auto it = clients.find(name);
  if (it != clients.end()) {
    trace("User " + name + " has been found. ");
    // The returned pointer is borrowed from the map's MSMClient_var, so it stays valid only while
    // the entry exists, and callers must duplicate it to keep it.
    return it->second.ref.in();
  }
  MSMClient_i* servant = new MSMClient_i(name, accounts);
  // The tie is made with true, which hands it the servant, so nothing here deletes the servant.
  CORBA::Object_var ref = broker::activate_random(poa, new MSMClientMSMClient_i(servant, true));
  MSMClient_var client = MSMClient::_narrow(ref.in());
  // The Reject comes before the map is touched, so a failed creation leaves no entry under the
  // name.
  if (CORBA::is_nil(client)) Utils::reject(Playgate::REJECT_NO_MEM, "Not enough memory");
  Entry& entry = clients[name];
  entry.ref = client._retn();
  entry.servant = servant;
  trace("User " + name + " created.");
  return entry.ref.in();
}

MSMClient_i* ClientRegistry::lookUpClients(MSMClient_ptr client) const {
  MSMClientMSMClient_i* tie = broker::local_servant_as<MSMClientMSMClient_i>(poa, client);
  MSMClient_i* servant = nullptr;
  if (tie) {
    servant = tie->_tied_object();
    // The local_servant_as call returns the tie with a reference added; it is released here
    // because the POA keeps the object alive.
    tie->_remove_ref();  // the registry keeps the object alive
    auto it = clients.find(servant->name);
    // A servant found through the POA is accepted only when it is the one registered under its own
    // name.
    if (it == clients.end() || it->second.servant != servant) servant = nullptr;
  }
  if (!servant) Utils::reject(Playgate::REJECT_AUTH_FAILED, "MSMClient not authorized");
  return servant;
}

MSMClient_ptr ClientRegistry::refOf(const std::string& name) const {
  // map::at throws std::out_of_range for a name that was never registered.
  return clients.at(name).ref.in();
}
