// registered_gateways_test.cpp -- the home's record of what each registered
// server's gateway stood for (its hosts, a video gateway's content-manager
// address): written and read back, and lines that are none passed over.
#include "registered_gateways.h"

#include <gtest/gtest.h>

namespace {

TEST(RegisteredGateways, WhatIsWrittenIsReadBack) {
  const std::vector<RegisteredGateway> all = {
      {ServerKind::video, "V1", "filegate", {"127.0.0.1"}, "127.0.0.1"},
      {ServerKind::video, "V2", "tests.video.two", {"10.0.0.6", "10.0.0.7"}, ""},
      {ServerKind::archive, "A1", "vault1", {"127.0.0.2"}, ""},
  };
  const std::string text = format_registered(all);
  EXPECT_EQ(text,
            "koru registered gateways 1\n"
            "video\tV1\tfilegate\t127.0.0.1\t127.0.0.1\n"
            "video\tV2\ttests.video.two\t10.0.0.6,10.0.0.7\t\n"
            "archive\tA1\tvault1\t127.0.0.2\t\n");
  EXPECT_EQ(parse_registered(text), all);
  EXPECT_EQ(parse_registered(format_registered({})), std::vector<RegisteredGateway>{});
}

TEST(RegisteredGateways, ALineThatIsNoneIsPassedOver) {
  const std::string lines[] = {
      "",
      "koru registered gateways 1",
      "disk\tV1\tfilegate\t127.0.0.1\t",        // no kind of server
      "video\t\tfilegate\t127.0.0.1\t",         // no name
      "video\tV1\tfilegate\t\t127.0.0.1",       // no host
      "video\tV1\tfilegate\t127.0.0.1,\t",      // an empty host
      "video\tV1\tfilegate\t127.0.0.1",         // a field short
      "video\tV1\tfilegate\t127.0.0.1\t\textra",  // a field over
  };
  for (const auto& l : lines) EXPECT_TRUE(parse_registered(l + "\n").empty()) << l;
  const auto kept = parse_registered("garbage\narchive\tA1\tvault1\t127.0.0.2\t\n\ttorn");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "A1");
}

TEST(RegisteredGateways, AServerIsFoundByItsKindNameAndGatewayName) {
  const std::vector<RegisteredGateway> all = {
      {ServerKind::archive, "A1", "vault1", {"127.0.0.2"}, ""},
      {ServerKind::video, "A1", "vault1", {"127.0.0.3"}, ""},
  };
  const RegisteredGateway* found = find_registered(all, ServerKind::video, "A1", "vault1");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->hosts, std::vector<std::string>{"127.0.0.3"});
  // Registered again behind another gateway name: what was kept is not its.
  EXPECT_EQ(find_registered(all, ServerKind::archive, "A1", "vault2"), nullptr);
  EXPECT_EQ(find_registered(all, ServerKind::archive, "A2", "vault1"), nullptr);
}

}  // namespace
