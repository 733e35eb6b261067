// playgate's whole standard output for one session that walks every way
// through its client and player registries (logins, password changes,
// lookups in each mode, players made, replaced and removed behind its back,
// listings, deletions, player rights), compared line for line with
// traces/registry_session.txt.
#include "MSM.hh"
#include "bed.h"
#include "msm_client.h"
#include "playgate.h"
#include "playgate_calls.h"
#include "sm_standin.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

using pg_test::var_time;

const Playgate::TimeU kNow = var_time(0, 0);

// The Reject's code, or -1 when the call raised none.
int code_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const Playgate::Reject& r) {
    return static_cast<int>(r.code);
  }
  return -1;
}

// A second client of the stream manager, which makes and deletes players
// that the gateway hears of only later.
struct Behind {
  _Playgate* sm = nullptr;
  Behind() { EXPECT_EQ(playgateOpen("127.0.0.1", &sm), 0); }
  ~Behind() { playgateClose(sm); }
  void create(const char* name) {
    MsmPlayer id{};
    EXPECT_EQ(msmPlayerLookup(sm, name, MsmTime{0, 0}, MSM_LOOKUP_CREATE_EXCLUSIVE, &id), 0) << name;
  }
  void remove(const char* name) {
    MsmPlayer id{};
    ASSERT_EQ(msmPlayerLookup(sm, name, MsmTime{0, 0}, MSM_LOOKUP_FIND, &id), 0) << name;
    EXPECT_EQ(msmPlayerDelete(sm, id), 0) << name;
  }
};

struct Session {
  Playgate_var pg;
  MSMClient_var root, bin;

  MSMPlayer_ptr lookup(MSMClient_ptr who, const char* name, Playgate::LookupOption op) {
    CORBA::Boolean existed = false;
    return pg->playerLookup(who, name, kNow, op, existed);
  }
  int remove(MSMClient_ptr who, MSMPlayer_ptr player) {
    Playgate::RejectType code;
    CORBA::String_var reason;
    pg->playerDelete(who, player, code, reason.out());
    return static_cast<int>(code);
  }
};

// Logins, the administration object and a user's own password change.
void accounts(Session& s) {
  s.root = s.pg->regist("root", "rootpw");
  MSMClient_var again = s.pg->regist("root", "rootpw");
  MSMAdmin_var admin = s.pg->admin(s.root.in());
  admin->addUser("bin", "binpw");
  s.bin = s.pg->regist("bin", "binpw");
  EXPECT_EQ(code_of([&] { s.pg->regist("bin", "wrong"); }), Playgate::REJECT_AUTH_FAILED);
  EXPECT_EQ(code_of([&] { s.pg->regist("nosuch", "x"); }), Playgate::REJECT_UNKNOWN_USER);
  s.bin->passwd("binpw", "binpw2");
  EXPECT_EQ(code_of([&] { s.bin->passwd("wrong", "x"); }), Playgate::REJECT_AUTH_FAILED);
  EXPECT_EQ(code_of([&] { s.pg->admin(s.bin.in()); }),
            Playgate::REJECT_INSUFFICIENT_AUTHORIZATION);
  EXPECT_EQ(code_of([&] { s.pg->admin(MSMClient::_nil()); }), Playgate::REJECT_AUTH_FAILED);
}

// Each lookup mode on players the gateway knows, does not know, or knows
// under an id the stream manager has dropped.
void lookups(Session& s, Behind& behind) {
  MSMPlayer_var news = s.lookup(s.root.in(), "news", Playgate::LOOKUP_CREATE);
  MSMPlayer_var same = s.lookup(s.bin.in(), "news", Playgate::LOOKUP_EXCL);
  MSMPlayer_var alices = s.lookup(s.bin.in(), "player-0", Playgate::LOOKUP_FIND);
  EXPECT_EQ(code_of([&] { s.lookup(s.bin.in(), "nothing", Playgate::LOOKUP_FIND); }),
            Playgate::REJECT_NO_SUCH_PLAYER);
  behind.create("side");
  MSMPlayer_var side = s.lookup(s.bin.in(), "side", Playgate::LOOKUP_FIND);
  MSMPlayer_var side2 = s.lookup(s.root.in(), "side", Playgate::LOOKUP_CREATE);
  behind.remove("player-1");
  behind.create("player-1");
  MSMPlayer_var bobs = s.lookup(s.root.in(), "player-1", Playgate::LOOKUP_FIND);
  behind.remove("player-0");
  MSMPlayer_var made = s.lookup(s.root.in(), "player-0", Playgate::LOOKUP_EXCL);
  behind.remove("news");
  behind.create("later");
  Playgate::PlayerSeq_var all = s.pg->playerList(s.root.in());
  EXPECT_EQ(all->length(), 5u);
}

// Deletions, the rights they need, and references that are none of ours.
void deletions(Session& s) {
  MSMPlayer_var roots = s.lookup(s.root.in(), "player-0", Playgate::LOOKUP_FIND);
  MSMPlayer_var zombi = s.lookup(s.root.in(), "side", Playgate::LOOKUP_FIND);
  EXPECT_EQ(s.remove(s.bin.in(), roots.in()), Playgate::REJECT_AUTH_FAILED);
  EXPECT_EQ(s.remove(s.root.in(), roots.in()), Playgate::REJECT_SUCCESS);
  EXPECT_EQ(s.remove(s.root.in(), roots.in()), Playgate::REJECT_SUCCESS);
  EXPECT_EQ(s.remove(s.bin.in(), zombi.in()), Playgate::REJECT_SUCCESS);
  EXPECT_EQ(s.remove(s.root.in(), MSMPlayer::_nil()), Playgate::REJECT_SUCCESS);
  EXPECT_EQ(s.remove(MSMClient::_nil(), zombi.in()), Playgate::REJECT_AUTH_FAILED);
}

// The per-player rights: the owner, another user, the superuser and a
// reference that is none of our clients.
void rights(Session& s) {
  MSMPlayer_var owned = s.lookup(s.bin.in(), "owned", Playgate::LOOKUP_CREATE);
  MSMPlayer::AccessRightSeq_var list = owned->getAccess(s.bin.in());
  MSMPlayer::AccessRightSeq grant;
  grant.length(1);
  grant[0].name = "root";
  grant[0].access = MSMPlayer::ACCESS_READ;
  grant[0].op = MSMPlayer::ACCESSOP_ADD;
  owned->setAccess(s.bin.in(), grant);
  MSMPlayer::PlayStatus_var st = owned->getPlayStatus(s.root.in());
  EXPECT_EQ(code_of([&] { owned->play(s.root.in(), Playgate::SPEED_FORWARD, kNow, kNow, kNow); }),
            Playgate::REJECT_AUTH_FAILED);
  EXPECT_EQ(code_of([&] { owned->getConnect(MSMClient::_nil()); }), Playgate::REJECT_AUTH_FAILED);
  MSMPlayer_var zombi = s.lookup(s.bin.in(), "later", Playgate::LOOKUP_FIND);
  MSMPlayer::AccessRightSeq_var all = zombi->getAccess(s.root.in());
  zombi->setAccess(s.root.in(), grant);
}

// The title and connection operations, which only recognise the client.
void titles_and_connection(Session& s) {
  Playgate::TitleList_var page = s.pg->getTitleList(s.bin.in(), "", 10);
  EXPECT_NE(code_of([&] { s.pg->getTitleStatus(s.bin.in(), "none"); }), -1);
  EXPECT_EQ(code_of([&] { s.pg->getTitleList(MSMClient::_nil(), "", 1); }),
            Playgate::REJECT_AUTH_FAILED);
  s.pg->getVersion();
  s.pg->reconnect();
  Playgate::TimeU t = s.pg->getTimeout();
  (void)t;
}

std::string golden(const std::string& name) {
  return bed::read_file(bed::source_dir() + "/tests/playgate/traces/" + name);
}

TEST(PlaygateTrace, ARegistrySessionAndARestartWriteTheirGoldenTraces) {
  bed::NameServer names;
  bed::StreamManager::Options so;
  so.players = 3;
  bed::StreamManager sm(so);
  bed::Playgate::Options o;
  o.dir = bed::make_temp_dir("playgate-trace");
  // "gone" has no player: the start drops its line.
  o.players_owners = "player-0:alice\ngone:carol\nplayer-1:bob\n";
  {
    bed::Playgate gate(names, o);
    Session s;
    CORBA::Object_var entry = gate.entry();
    s.pg = Playgate::_narrow(entry.in());
    Behind behind;
    accounts(s);
    lookups(s, behind);
    deletions(s);
    rights(s);
    titles_and_connection(s);
    ASSERT_EQ(gate.stop(), 0);
    EXPECT_EQ(gate.process().out(), golden("registry_session.txt"));
    EXPECT_EQ(gate.process().err(), "");
  }
  // Again in the same directory: root's line is there to be changed, and
  // the owner lines written above give the players their owners.
  o.players_owners.clear();
  bed::Playgate gate(names, o);
  ASSERT_EQ(gate.stop(), 0);
  EXPECT_EQ(gate.process().out(), golden("restart.txt"));
  EXPECT_EQ(gate.process().err(), "");
}

}  // namespace
