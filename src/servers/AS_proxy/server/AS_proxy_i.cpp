// AS_proxy_i.cpp -- creating and closing client objects.
#include "AS_proxy_i.h"

#include "AS_proxy_client_i.h"
#include "broker.h"
#include "trace.h"

#include <memory>

AS_proxy_i::AS_proxy_i(const std::string& ip, unsigned port, const std::string& dir,
                       const std::string& user, const std::string& password,
                       WaitLimits limits)
    : params_{ip, port, dir, user, password}, limits_(limits) {
  trace("AS_proxy_i::AS_proxy_i()");
}

AS_proxy_client_ptr AS_proxy_i::create_client() {
  trace("AS_proxy_i::create_client");
  auto servant = std::make_unique<AS_proxy_client_i>(params_, limits_);  // the test login
  auto* tie = new AS_proxy_clientAS_proxy_client_i(servant.release(), true);
  // A random id: the reference is its caller's alone.
  CORBA::Object_var ref = broker::activate_random(broker::serial_poa(), tie);
  if (CORBA::is_nil(ref)) throw CORBA::NO_RESOURCES();  // the servant is gone already
  return AS_proxy_client::_narrow(ref.in());
}

void AS_proxy_i::close_client(AS_proxy_client_ptr client) {
  if (CORBA::is_nil(client)) return;
  // Only a client object of ours is let go: never someone else's object, nor
  // the entry object handed in as a client.
  auto* tie = broker::local_servant_as<AS_proxy_clientAS_proxy_client_i>(broker::serial_poa(),
                                                                          client);
  if (!tie) return;
  // The broker counts the servant's references, not the callers'.
  broker::retire(broker::serial_poa(), tie, [](unsigned long count) {
    trace("AS_proxy_i:: close_client refCount=" + std::to_string(count));
  });
}
