// object_ids.h -- unguessable object ids for the gateway's objects: the
// references it hands out are its users' capabilities.
#pragma once

#include <omniORB4/CORBA.h>

#include <string>

// Bytes in every object id of the gateway.
constexpr std::size_t kObjectIdBytes = 16;

// kObjectIdBytes bytes from the kernel's random source; false when none can
// be had (there is no weaker fallback).
bool random_object_id(std::string& id);

// Activates servant in poa under a new random id and returns a new
// reference; nil when no random id can be had. Like broker::activate, the
// POA holds the servant from then on.
CORBA::Object_ptr activate_unguessable(PortableServer::POA_ptr poa,
                                       PortableServer::ServantBase* servant);
