// playgate's player registry through the broker, as a client calls it:
// players made, found, listed and deleted, zombi players, the owners file
// across a restart, against omniNames and the stand-in stream manager.
#include "MSM.hh"
#include "bed.h"
#include "playgate.h"
#include "playgate_calls.h"
#include "sm_standin.h"

#include <fstream>

#include <gtest/gtest.h>

namespace {

using pg_test::reject_code;

const Playgate::TimeU kNow = pg_test::var_time(0, 0);

struct Gate {
  bed::Playgate process;
  Playgate_var pg;
  MSMClient_var root;
  MSMClient_var bin;  // a second user with every server right and no player rights

  Gate(bed::NameServer& names, bed::Playgate::Options o) : process(names, o) {
    CORBA::Object_var entry = process.entry();
    pg = Playgate::_narrow(entry.in());
    root = pg->regist("root", "rootpw");
    MSMAdmin_var admin = pg->admin(root.in());
    try {
      admin->addUser("bin", "binpw");
    } catch (const Playgate::Reject&) {
    }
    bin = pg->regist("bin", "binpw");
  }
  std::string owners() const { return bed::read_file(process.dir() + "/playersOwners"); }

  MSMPlayer_ptr lookup(MSMClient_ptr who, const char* name, Playgate::LookupOption op,
                       bool* existed = nullptr) {
    CORBA::Boolean flag = false;
    MSMPlayer_ptr p = pg->playerLookup(who, name, kNow, op, flag);
    if (existed) *existed = flag;
    return p;
  }
  // The code and reason playerDelete gives back.
  std::pair<int, std::string> remove(MSMClient_ptr who, MSMPlayer_ptr player) {
    Playgate::RejectType code;
    CORBA::String_var reason;
    pg->playerDelete(who, player, code, reason.out());
    return {static_cast<int>(code), reason.in()};
  }
};

bed::Playgate::Options in_dir(const std::string& owners = "") {
  bed::Playgate::Options o;
  o.dir = bed::make_temp_dir("playgate-players");
  o.players_owners = owners;
  return o;
}

class PlaygatePlayers : public ::testing::Test {
 protected:
  bed::NameServer names;
};

TEST_F(PlaygatePlayers, CreatedFoundListedDeleted) {
  bed::StreamManager sm;
  Gate g(names, in_dir());

  bool existed = true;
  MSMPlayer_var p = g.lookup(g.root.in(), "news", Playgate::LOOKUP_CREATE, &existed);
  EXPECT_FALSE(existed);
  CORBA::String_var owner = p->owner();
  EXPECT_STREQ(owner.in(), "root");
  EXPECT_EQ(g.owners(), "news:root\n");
  EXPECT_TRUE(sm.wait_log("msm_player_setaccess"));
  EXPECT_NE(sm.log().find("name=\"root\""), std::string::npos);

  // An existing name: the same object, told apart only by the flag.
  struct Case {
    Playgate::LookupOption op;
    bool existed;
  } cases[] = {{Playgate::LOOKUP_CREATE, false}, {Playgate::LOOKUP_EXCL, true},
               {Playgate::LOOKUP_FIND, false}};
  for (const Case& c : cases) {
    MSMPlayer_var again = g.lookup(g.bin.in(), "news", c.op, &existed);
    EXPECT_EQ(existed, c.existed) << c.op;
    EXPECT_TRUE(again->_is_equivalent(p.in())) << c.op;
  }
  EXPECT_EQ(g.owners(), "news:root\n");

  std::string reason;
  EXPECT_EQ(reject_code([&] { g.lookup(g.root.in(), "nothing", Playgate::LOOKUP_FIND); }),
            Playgate::REJECT_NO_SUCH_PLAYER);
  // A name the owners file could not hold never reaches the stream manager.
  EXPECT_EQ(reject_code([&] { g.lookup(g.root.in(), "a\nb:root", Playgate::LOOKUP_CREATE); }),
            Playgate::REJECT_BADARG);
  EXPECT_EQ(sm.log().find("a\\x0ab"), std::string::npos);
  EXPECT_EQ(g.owners(), "news:root\n");

  MSMPlayer_var other = g.lookup(g.root.in(), "sport", Playgate::LOOKUP_EXCL, &existed);
  EXPECT_FALSE(existed);
  Playgate::PlayerSeq_var list = g.pg->playerList(g.bin.in());
  ASSERT_EQ(list->length(), 2u);
  EXPECT_TRUE(list[0]->_is_equivalent(p.in()));
  EXPECT_TRUE(list[1]->_is_equivalent(other.in()));

  // bin holds the server's rights but no right on root's player.
  EXPECT_EQ(g.remove(g.bin.in(), p.in()),
            std::make_pair(int(Playgate::REJECT_AUTH_FAILED), std::string("You aren't authorized")));
  EXPECT_EQ(g.remove(g.root.in(), p.in()), std::make_pair(0, std::string()));
  EXPECT_EQ(g.owners(), "sport:root\n");
  EXPECT_EQ(reject_code([&] { g.lookup(g.root.in(), "news", Playgate::LOOKUP_FIND); }),
            Playgate::REJECT_NO_SUCH_PLAYER);
  // Deleted already: nothing left to delete, no failure.
  EXPECT_EQ(g.remove(g.root.in(), p.in()), std::make_pair(0, std::string()));
  list = g.pg->playerList(g.root.in());
  ASSERT_EQ(list->length(), 1u);
  EXPECT_TRUE(list[0]->_is_equivalent(other.in()));
}

TEST_F(PlaygatePlayers, ZombiPlayersAndTheirRights) {
  bed::StreamManager::Options so;
  so.players = 2;
  bed::StreamManager sm(so);
  // player-0's line is stale at start only if the player is gone; here both exist.
  Gate g(names, in_dir("player-0:root\n"));

  MSMPlayer_var owned = g.lookup(g.bin.in(), "player-0", Playgate::LOOKUP_FIND);
  MSMPlayer_var zombi = g.lookup(g.bin.in(), "player-1", Playgate::LOOKUP_FIND);
  CORBA::String_var a = owned->owner(), b = zombi->owner();
  EXPECT_STREQ(a.in(), "root");
  EXPECT_STREQ(b.in(), "zombi");
  // A creating lookup of a zombi player's name keeps it a zombi player.
  MSMPlayer_var same = g.lookup(g.root.in(), "player-1", Playgate::LOOKUP_CREATE);
  EXPECT_TRUE(same->_is_equivalent(zombi.in()));
  EXPECT_EQ(g.owners(), "player-0:root\n");

  // Any client with the server's administer right deletes a zombi player.
  EXPECT_EQ(g.remove(g.bin.in(), owned.in()).first, Playgate::REJECT_AUTH_FAILED);
  EXPECT_EQ(g.remove(g.bin.in(), zombi.in()), std::make_pair(0, std::string()));
  EXPECT_EQ(reject_code([&] { g.lookup(g.root.in(), "player-1", Playgate::LOOKUP_FIND); }),
            Playgate::REJECT_NO_SUCH_PLAYER);
  EXPECT_EQ(g.owners(), "player-0:root\n");
}

TEST_F(PlaygatePlayers, RestartRestoresOwnersAndPrunesStaleLines) {
  bed::StreamManager sm;
  bed::Playgate::Options o = in_dir();
  {
    Gate g(names, o);
    MSMPlayer_var p = g.lookup(g.bin.in(), "kept", Playgate::LOOKUP_CREATE);
    MSMPlayer_var q = g.lookup(g.root.in(), "gone", Playgate::LOOKUP_CREATE);
    EXPECT_EQ(g.owners(), "kept:bin\ngone:root\n");
    EXPECT_EQ(g.process.stop(), 0);
  }
  // Lines of players the stream manager no longer has are dropped at start.
  { std::ofstream(o.dir + "/playersOwners") << "old:root\nkept:bin\nx:y:root\ngone:root\n"; }
  {
    Gate g(names, o);
    EXPECT_EQ(g.owners(), "kept:bin\ngone:root\n");
    MSMPlayer_var p = g.lookup(g.root.in(), "kept", Playgate::LOOKUP_FIND);
    CORBA::String_var owner = p->owner();
    EXPECT_STREQ(owner.in(), "bin");
    EXPECT_EQ(g.remove(g.bin.in(), p.in()), std::make_pair(0, std::string()));
    EXPECT_EQ(g.owners(), "gone:root\n");
  }
}

TEST_F(PlaygatePlayers, FailingDeleteLeavesThePlayerOwned) {
  bed::StreamManager::Options so;
  so.fail = {"msm_player_delete=1"};
  bed::StreamManager sm(so);
  Gate g(names, in_dir());
  MSMPlayer_var p = g.lookup(g.root.in(), "news", Playgate::LOOKUP_CREATE);
  const auto result = g.remove(g.root.in(), p.in());
  EXPECT_EQ(result.first, Playgate::REJECT_FAILED);
  EXPECT_FALSE(result.second.empty());
  EXPECT_EQ(g.owners(), "news:root\n");
  MSMPlayer_var again = g.lookup(g.bin.in(), "news", Playgate::LOOKUP_FIND);
  EXPECT_TRUE(again->_is_equivalent(p.in()));
  CORBA::String_var owner = again->owner();
  EXPECT_STREQ(owner.in(), "root");
}

}  // namespace
