// object_ids.cpp -- random object ids from getrandom(2).
#include "object_ids.h"

#include "broker.h"

#include <sys/random.h>

#include <cerrno>

bool random_object_id(std::string& id) {
  id.assign(kObjectIdBytes, '\0');
  std::size_t have = 0;
  while (have < id.size()) {
    const ssize_t n = getrandom(&id[have], id.size() - have, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    have += static_cast<std::size_t>(n);
  }
  return true;
}

CORBA::Object_ptr activate_unguessable(PortableServer::POA_ptr poa,
                                       PortableServer::ServantBase* servant) {
  // A repeat of a live id is as likely as guessing one; draw again then.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string id;
    if (!random_object_id(id)) break;
    CORBA::Object_ptr ref = broker::activate_with_id(poa, id, servant);
    if (!CORBA::is_nil(ref)) return ref;
  }
  servant->_remove_ref();
  return CORBA::Object::_nil();
}
