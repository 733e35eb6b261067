// reference_hosts.h -- the hosts an object reference names, read from its
// stringified form ("IOR:" and the hex digits of its CDR encapsulation), so
// that a gateway found anew under its name can be told to be on the host of
// the one registered. Plain text in, plain values out: no broker call.
#pragma once

#include <optional>
#include <string>
#include <vector>

// One address a reference names: the host as the reference writes it, and
// the port.
struct ReferenceAddress {
  std::string host;
  int port = 0;
  bool operator==(const ReferenceAddress& o) const { return host == o.host && port == o.port; }
};

// The addresses of every IIOP profile of the reference, each profile's own
// and its alternate addresses (TAG_ALTERNATE_IIOP_ADDRESS), in the order
// they stand; none when the text is no well-formed reference. A reference
// without an IIOP profile gives an empty list.
std::optional<std::vector<ReferenceAddress>> reference_addresses(const std::string& ior);

// The hosts of those addresses, each once, in canonical form
// (broker::canonical_host), in the order first met.
std::vector<std::string> reference_hosts(const std::vector<ReferenceAddress>& addresses);

// Whether a reference whose hosts are now stands on the host of one whose
// hosts were then: it names at least one host, and none that then did not
// name (a call on it goes nowhere else).
bool on_hosts_of(const std::vector<std::string>& now, const std::vector<std::string>& then);
