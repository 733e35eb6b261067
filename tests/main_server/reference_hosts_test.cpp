// reference_hosts_test.cpp -- the addresses read out of stringified object
// references (those the broker makes of corbaloc addresses, one written by
// hand in the other byte order, and broken ones), and the rule that a
// reference found anew stands only on hosts the registered one named.
#include "reference_hosts.h"

#include "bed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Shown as host:port in a failure.
void PrintTo(const ReferenceAddress& a, std::ostream* os) { *os << a.host << ":" << a.port; }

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
      // IIOP 1.0 has no components: the first address alone stands.
      {"two addresses, IIOP 1.0", ior_of("corbaloc::10.0.0.6:9004,:10.0.0.7:9005/vault1"),
       {{"10.0.0.6", 9004}}, {"10.0.0.6"}},
      {"two addresses, IIOP 1.2",
       ior_of("corbaloc::1.2@10.0.0.6:9004,:1.2@10.0.0.7:9005/vault1"),
       {{"10.0.0.6", 9004}, {"10.0.0.7", 9005}}, {"10.0.0.6", "10.0.0.7"}},
      {"a host name in any case", ior_of("corbaloc::Video-Host:9004/filegate"),
       {{"Video-Host", 9004}}, {"video-host"}},
      {"an IPv4-mapped IPv6 address", ior_of("corbaloc::[::ffff:10.0.0.6]:9004/vault1"),
       {{"::ffff:10.0.0.6", 9004}}, {"10.0.0.6"}},
      {"the other byte order, an alternate address", kBigEndian,
       {{"10.0.0.6", 9012}, {"10.0.0.7", 9013}}, {"10.0.0.6", "10.0.0.7"}},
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
  EXPECT_TRUE(reference_addresses("ior:" + good.substr(4)).has_value()) << "any case";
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
