// reference_hosts.h -- the hosts an object reference names, read from its
// stringified form ("IOR:" and the hex digits of its CDR encapsulation), so
// that a gateway found anew under its name can be told to be on the host of
// the one registered. Plain text in, plain values out: no broker call.
#pragma once

#include <optional>
#include <string>
#include <vector>

// One address a reference names: the host as the reference writes it, and
// the port; for a unix socket, the host it is on and its path (port 0).
struct ReferenceAddress {
  std::string host;
  int port = 0;
  std::string socket = {};  // a unix socket's path; empty for a TCP address
  bool operator==(const ReferenceAddress& o) const {
    return host == o.host && port == o.port && socket == o.socket;
  }
};

// Every address the broker may call the object at, in the order they
// stand: each IIOP profile's own, and among the components of the IIOP
// profiles (1.1 on) and of the multiple-components profiles (which the
// broker reads as the IIOP profile's) the alternate addresses
// (TAG_ALTERNATE_IIOP_ADDRESS) and omniORB's unix sockets
// (TAG_OMNIORB_UNIX_TRANS). None when the text is no well-formed reference;
// a reference with neither kind of profile gives an empty list. (koru_server
// loads no SSL transport, so the SSL components name nothing it may use.)
std::optional<std::vector<ReferenceAddress>> reference_addresses(const std::string& ior);

// The hosts of those addresses (a unix socket's too), each once, in canonical form
// (broker::canonical_host), in the order first met.
std::vector<std::string> reference_hosts(const std::vector<ReferenceAddress>& addresses);

// Whether a reference whose hosts are now stands on the host of one whose
// hosts were then: it names at least one host, and none that then did not
// name (a call on it goes nowhere else).
bool on_hosts_of(const std::vector<std::string>& now, const std::vector<std::string>& then);
