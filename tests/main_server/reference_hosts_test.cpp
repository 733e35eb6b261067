// reference_hosts_test.cpp -- the addresses read out of stringified object
// references (those the broker makes of corbaloc addresses, those built
// here in each form the broker reads: alternate addresses in IIOP and in
// multiple-components profiles, omniORB's unix sockets; one written by hand
// in the other byte order, and broken ones), and the rule that a reference
// found anew stands only on hosts the registered one named.
#include "reference_hosts.h"

#include "bed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Shown as host:port in a failure.
void PrintTo(const ReferenceAddress& a, std::ostream* os) {
  *os << a.host << ":" << a.port << (a.socket.empty() ? "" : " " + a.socket);
}

namespace {

using Addresses = std::vector<ReferenceAddress>;
using Hosts = std::vector<std::string>;

// The reference the broker makes of a corbaloc address, in string form.
std::string ior_of(const std::string& corbaloc) {
  CORBA::Object_var object = bed::orb()->string_to_object(corbaloc.c_str());
  CORBA::String_var text = bed::orb()->object_to_string(object.in());
  return text.in();
}

// Big-endian, IIOP 1.2: the profile names 10.0.0.6:9012 (key "abc") and,
// in a TAG_ALTERNATE_IIOP_ADDRESS component, 10.0.0.7:9013.
// A reference built here, big-endian: each item aligned on its size from
// the start of the encapsulation it is in.
class Cdr {
 public:
  Cdr() { bytes_.push_back('\0'); }  // big-endian
  Cdr& octet(std::uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
  }
  Cdr& ushort(std::uint16_t v) { return number(v, 2); }
  Cdr& ulong(std::uint32_t v) { return number(v, 4); }
  Cdr& octets(const std::string& v) {
    ulong(static_cast<std::uint32_t>(v.size()));
    bytes_ += v;
    return *this;
  }
  Cdr& text(const std::string& v) { return octets(v + '\0'); }
  // A tagged item (a profile, a component) holding inner's encapsulation.
  Cdr& tagged(std::uint32_t tag, const Cdr& inner) { return ulong(tag).octets(inner.bytes_); }
  std::string ior() const {
    static const char digits[] = "0123456789abcdef";
    std::string out = "IOR:";
    for (unsigned char b : bytes_) out += {digits[b >> 4], digits[b & 15]};
    return out;
  }

 private:
  Cdr& number(std::uint32_t v, std::size_t size) {
    while (bytes_.size() % size) bytes_.push_back('\0');
    for (std::size_t k = size; k-- > 0;) bytes_.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
    return *this;
  }
  std::string bytes_;
};

constexpr std::uint32_t kIiop = 0, kMultipleComponents = 1, kAlternate = 3, kCodeSets = 1,
                        kUnixSocket = 0x41545402;

Cdr address(const std::string& host, std::uint16_t port) { return Cdr().text(host).ushort(port); }
Cdr unix_socket(const std::string& host, const std::string& path) {
  return Cdr().text(host).text(path);
}
// An IIOP 1.2 profile at host:port with those components (tag, body).
Cdr iiop(const std::string& host, std::uint16_t port,
         const std::vector<std::pair<std::uint32_t, Cdr>>& components) {
  Cdr p;
  p.octet(1).octet(2).text(host).ushort(port).octets("key").ulong(
      static_cast<std::uint32_t>(components.size()));
  for (const auto& [tag, body] : components) p.tagged(tag, body);
  return p;
}
Cdr multiple(const std::vector<std::pair<std::uint32_t, Cdr>>& components) {
  Cdr p;
  p.ulong(static_cast<std::uint32_t>(components.size()));
  for (const auto& [tag, body] : components) p.tagged(tag, body);
  return p;
}
std::string reference(const std::vector<std::pair<std::uint32_t, Cdr>>& profiles) {
  Cdr r;
  r.text("IDL:AS_proxy:1.0").ulong(static_cast<std::uint32_t>(profiles.size()));
  for (const auto& [tag, body] : profiles) r.tagged(tag, body);
  return r.ior();
}

const std::string kBigEndian =
    "IOR:000000000000001149444c3a41535f70726f78793a312e300000000000000001000000000000003c00"
    "0102000000000931302e302e302e36000023340000000361626300000000010000000300000014000000"
    "000000000931302e302e302e3700002335";

TEST(ReferenceHosts, ReadsEveryAddressOfTheIiopProfiles) {
  struct Case {
    const char* what;
    std::string ior;
    Addresses addresses;
    Hosts hosts;
  } cases[] = {
      {"one address", ior_of("corbaloc::10.0.0.6:9004/vault1"), {{"10.0.0.6", 9004}},
       {"10.0.0.6"}},
      // IIOP 1.0 has no components: the broker writes the second address
      // in a multiple-components profile, and reads it as the first's.
      {"two addresses, IIOP 1.0", ior_of("corbaloc::10.0.0.6:9004,:10.0.0.7:9005/vault1"),
       {{"10.0.0.6", 9004}, {"10.0.0.7", 9005}}, {"10.0.0.6", "10.0.0.7"}},
      {"two addresses, IIOP 1.2",
       ior_of("corbaloc::1.2@10.0.0.6:9004,:1.2@10.0.0.7:9005/vault1"),
       {{"10.0.0.6", 9004}, {"10.0.0.7", 9005}}, {"10.0.0.6", "10.0.0.7"}},
      {"a host name in any case", ior_of("corbaloc::Video-Host:9004/filegate"),
       {{"Video-Host", 9004}}, {"video-host"}},
      {"an IPv4-mapped IPv6 address", ior_of("corbaloc::[::ffff:10.0.0.6]:9004/vault1"),
       {{"::ffff:10.0.0.6", 9004}}, {"10.0.0.6"}},
      {"the other byte order, an alternate address", kBigEndian,
       {{"10.0.0.6", 9012}, {"10.0.0.7", 9013}}, {"10.0.0.6", "10.0.0.7"}},
      {"an alternate address in a multiple-components profile, first address IIOP 1.2",
       ior_of("corbaloc::1.2@10.0.0.6:9004,:10.0.0.7:9005/vault1"),
       {{"10.0.0.6", 9004}, {"10.0.0.7", 9005}}, {"10.0.0.6", "10.0.0.7"}},
      {"built: alternate addresses among other components of both profiles",
       reference({{kIiop, iiop("10.0.0.6", 9004, {{kCodeSets, Cdr().ulong(0)},
                                                 {kAlternate, address("10.0.0.7", 9005)}})},
                  {kMultipleComponents, multiple({{kAlternate, address("10.0.0.8", 9006)}})}}),
       {{"10.0.0.6", 9004}, {"10.0.0.7", 9005}, {"10.0.0.8", 9006}},
       {"10.0.0.6", "10.0.0.7", "10.0.0.8"}},
      {"built: omniORB's unix socket in the IIOP profile",
       reference({{kIiop, iiop("10.0.0.6", 9004, {{kUnixSocket, unix_socket("Other", "/tmp/s")}})}}),
       {{"10.0.0.6", 9004}, {"Other", 0, "/tmp/s"}}, {"10.0.0.6", "other"}},
      {"built: omniORB's unix socket in a multiple-components profile",
       reference({{kIiop, iiop("10.0.0.6", 9004, {})},
                  {kMultipleComponents, multiple({{kUnixSocket, unix_socket("vm", "/tmp/s")}})}}),
       {{"10.0.0.6", 9004}, {"vm", 0, "/tmp/s"}}, {"10.0.0.6", "vm"}},
      {"built: a profile of another kind names nothing",
       reference({{kIiop, iiop("10.0.0.6", 9004, {})}, {7, Cdr().text("10.0.0.9")}}),
       {{"10.0.0.6", 9004}}, {"10.0.0.6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = reference_addresses(c.ior);
    ASSERT_TRUE(read.has_value()) << c.ior;
    EXPECT_EQ(*read, c.addresses);
    EXPECT_EQ(reference_hosts(*read), c.hosts);
  }
}

TEST(ReferenceHosts, AnythingElseIsNoReference) {
  const std::string good = ior_of("corbaloc::10.0.0.6:9004/vault1");
  const std::string cases[] = {
      "",
      "corbaloc::10.0.0.6:9004/vault1",
      "IOR:",
      "IOR:0",                                   // half a byte
      "IOR:zz",                                  // no hex digits
      good.substr(0, good.size() / 2),           // cut in its profile
      good.substr(0, 4 + 2 * 12),                // cut in its type id
      "IOR:02000000",                            // a byte order that is none
      "IOR:00000000ffffffff",                    // a type id longer than it all
  };
  for (const auto& ior : cases) EXPECT_FALSE(reference_addresses(ior).has_value()) << ior;
  // A component or a profile cut short in its encapsulation.
  const std::string built[] = {
      reference({{kIiop, iiop("10.0.0.6", 9004, {{kAlternate, Cdr().text("10.0.0.7")}})}}),
      reference({{kIiop, iiop("10.0.0.6", 9004, {{kUnixSocket, Cdr().text("vm")}})}}),
      reference({{kMultipleComponents, Cdr().ulong(3)}}),
  };
  for (const auto& ior : built) EXPECT_FALSE(reference_addresses(ior).has_value()) << ior;
  EXPECT_TRUE(reference_addresses("ior:" + good.substr(4)).has_value()) << "any case";
}

// A stranger's reference that names the registered host in its IIOP
// profile and its own address elsewhere, in each form the broker reads:
// not on the registered host.
TEST(ReferenceHosts, AStrangersAddressAnywhereInTheReferenceIsSeen) {
  const Hosts registered = {"10.0.0.4"};
  struct Case {
    const char* what;
    std::string ior;
  } cases[] = {
      {"an alternate address, IIOP 1.2", ior_of("corbaloc::1.2@10.0.0.4:9004,:1.2@10.0.0.5:9005/k")},
      {"an alternate address in a multiple-components profile",
       ior_of("corbaloc::1.2@10.0.0.4:9004,:10.0.0.5:9005/k")},
      {"a unix socket on the stranger's host",
       reference({{kIiop, iiop("10.0.0.4", 9004, {{kUnixSocket, unix_socket("10.0.0.5", "/tmp/s")}})}})},
      {"a unix socket in a multiple-components profile",
       reference({{kIiop, iiop("10.0.0.4", 9004, {})},
                  {kMultipleComponents, multiple({{kUnixSocket, unix_socket("stranger", "/s")}})}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = reference_addresses(c.ior);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(on_hosts_of(reference_hosts(*read), registered));
  }
  const auto own = reference_addresses(ior_of("corbaloc::1.2@10.0.0.4:9004,:10.0.0.4:9005/k"));
  ASSERT_TRUE(own.has_value());
  EXPECT_TRUE(on_hosts_of(reference_hosts(*own), registered));
}

TEST(ReferenceHosts, AReferenceFoundAnewStandsOnlyOnTheHostsRegistered) {
  struct Case {
    Hosts now, then;
    bool same;
  } cases[] = {
      {{"10.0.0.4"}, {"10.0.0.4"}, true},
      {{"10.0.0.4"}, {"10.0.0.4", "10.0.0.9"}, true},
      {{"10.0.0.5"}, {"10.0.0.4"}, false},
      // One address elsewhere is enough to reach elsewhere.
      {{"10.0.0.4", "10.0.0.5"}, {"10.0.0.4"}, false},
      {{}, {"10.0.0.4"}, false},
      {{"10.0.0.4"}, {}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(on_hosts_of(c.now, c.then), c.same)
        << testing::PrintToString(c.now) << " against " << testing::PrintToString(c.then);
}

}  // namespace
