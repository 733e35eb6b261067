// registry_test.cpp -- the player registry in this process over the stand-in
// stream manager: its library calls leave their status in the gateway's own
// member, the one the registry is handed, and a name shared by two players
// finds the first of them.
#include "accounts.h"
#include "bed.h"
#include "broker.h"
#include "client_registry.h"
#include "player_registry.h"
#include "sm_standin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

struct Registry : ::testing::Test {
  bed::StreamManager sm;
  std::string dir = bed::make_temp_dir("playgate-registry");
  _Playgate* server = nullptr;
  MsmReturn status = -1;  // the gateway's member
  std::unique_ptr<Accounts> accounts;
  std::unique_ptr<ClientRegistry> clients;
  std::unique_ptr<PlayerRegistry> players;

  void SetUp() override {
    bed::orb();
    ASSERT_EQ(playgateOpen(sm.host().c_str(), &server), 0);
    accounts = std::make_unique<Accounts>(dir + "/serverACL", dir + "/passwd");
    clients = std::make_unique<ClientRegistry>(broker::serial_poa(), *accounts);
    players = std::make_unique<PlayerRegistry>(broker::serial_poa(), &server, &status, *clients,
                                               dir + "/playersOwners");
    players->makeZombiClient();
  }
  void TearDown() override {
    players.reset();
    clients.reset();
    if (server) playgateClose(server);
  }

  // A new player on the stream manager, made as another program would.
  void created(const std::string& name, MsmPlayer& id) {
    MsmTime now{};
    ASSERT_EQ(msmPlayerLookup(server, name.c_str(), now, 2, &id), 0);
  }
};

TEST_F(Registry, LibraryStatusesGoToTheGatewaysMember) {
  MsmPlayer nobody;
  std::memset(nobody, 0x5a, sizeof nobody);
  MsmPlayer a;
  created("a", a);
  struct Case {
    const char* what;
    std::function<void()> call;
    MsmReturn status;
  } cases[] = {
      {"a name asked of no player", [&] { players->getSmcPlayerName(nobody); }, 7},
      {"a name asked", [&] { EXPECT_EQ(players->getSmcPlayerName(a), "a"); }, 0},
      {"rights given on no player", [&] { players->addOwnerAccess(nobody, "root"); }, 7},
      {"rights given", [&] { players->addOwnerAccess(a, "root"); }, 0},
  };
  for (const auto& c : cases) {
    status = -1;
    try {
      c.call();
    } catch (const Playgate::Reject&) {
    }
    EXPECT_EQ(status, c.status) << c.what;
  }
}

TEST_F(Registry, TwoPlayersOfOneNameFindTheFirst) {
  MsmPlayer one, two;
  created("twin", one);
  created("other", two);  // the stream manager names its players uniquely
  players->addZombiPlayer(one, "twin");
  players->addZombiPlayer(two, "twin");
  MSMPlayer_i* first = players->findPlayer("twin");
  ASSERT_TRUE(first);
  EXPECT_EQ(std::memcmp(first->playerId(), one, sizeof one), 0);
  players->removePlayerFromList("twin");
  MSMPlayer_i* second = players->findPlayer("twin");
  ASSERT_TRUE(second);
  EXPECT_EQ(std::memcmp(second->playerId(), two, sizeof two), 0);
  players->removePlayerFromList("twin");
  EXPECT_EQ(players->findPlayer("twin"), nullptr);
  EXPECT_EQ(players->size(), 0u);
}

}  // namespace
