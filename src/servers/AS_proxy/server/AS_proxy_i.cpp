// AS_proxy_i.cpp -- creating and closing client objects.
#include "AS_proxy_i.h"

#include "AS_proxy_client_i.h"
#include "broker.h"
#include "trace.h"

#include <memory>

AS_proxy_i::AS_proxy_i(const std::string& ip, unsigned port, const std::string& dir,
                       const std::string& user, const std::string& password)
    : params_{ip, port, dir, user, password} {
  trace("AS_proxy_i::AS_proxy_i()");
}

AS_proxy_client_ptr AS_proxy_i::create_client() {
  trace("AS_proxy_i::create_client");
  auto servant = std::make_unique<AS_proxy_client_i>(params_);  // the test login
  auto* tie = new AS_proxy_clientAS_proxy_client_i(servant.release(), true);
  CORBA::Object_var ref = broker::activate(broker::serial_poa(), tie);
  return AS_proxy_client::_narrow(ref.in());
}

void AS_proxy_i::close_client(AS_proxy_client_ptr client) {
  if (CORBA::is_nil(client)) return;
  PortableServer::ServantBase* found = broker::local_servant(broker::serial_poa(), client);
  auto* tie = dynamic_cast<AS_proxy_clientAS_proxy_client_i*>(found);
  if (!tie) {
    // Someone else's object, or ours but no client object (the entry object).
    if (found) found->_remove_ref();
    return;
  }
  // The count is the servant's, less the one local_servant added for us:
  // the references a caller holds are not counted by the broker.
  trace("AS_proxy_i:: close_client refCount=" + std::to_string(tie->_refcount_value() - 1));
  broker::deactivate(broker::serial_poa(), tie);
  trace("AS_proxy_i:: close_client refCount=" + std::to_string(tie->_refcount_value() - 1));
  tie->_remove_ref();
}
