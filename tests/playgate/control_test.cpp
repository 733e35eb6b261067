// playgate's player control and titles through the broker, as a client calls
// them, checked at the stand-in stream manager: the right every operation
// needs, zombi players, playlists, persistence, connections, play, pause and
// resume, the stream manager's refusals and its absence, titles, the time
// operations, and the roll-back of a player whose owner line cannot be
// written.
#include "MSM.hh"
#include "bed.h"
#include "playgate.h"
#include "playgate_calls.h"
#include "sm_standin.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using pg_test::constant_time;
using pg_test::outcome;
using pg_test::shown;
using pg_test::var_time;

// Counts every start position of needle, overlaps included, since each search resumes one past the
// last hit ("aaa" holds "aa" twice); the tests subtract a count taken before a call from one taken
// after it.
int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Builds an access list from (name, right bits, op) triples, kept in the order given, which is the
// order the stream manager's log shows them in.
MSMPlayer::AccessRightSeq rights(
    std::initializer_list<std::tuple<const char*, short, MSMPlayer::AccessOp>> entries) {
  MSMPlayer::AccessRightSeq seq;
  seq.length(static_cast<CORBA::ULong>(entries.size()));
  CORBA::ULong k = 0;
  for (const auto& e : entries) {
    seq[k].name = std::get<0>(e);
    seq[k].access = std::get<1>(e);
    seq[k].op = std::get<2>(e);
    ++k;
  }
  return seq;
}

// Test connections differ only in their address; the encapsulation and the rate are fixed.
MSMPlayer::Connect connection(const char* address) {
  MSMPlayer::Connect c;
  c.destTiAddr = address;
  c.encap = "RTP";
  c.rate = 1500000;
  return c;
}

// A playlist with no items and every time set to ZERO, used where only the call's path matters and
// as the base of the full playlist below.
MSMPlayer::Playlist empty_playlist() {
  MSMPlayer::Playlist l;
  l.modstamp = constant_time(Playgate::TIME_ZERO);
  l.isLoop = false;
  l.editStartPosition = constant_time(Playgate::TIME_ZERO);
  l.editDuration = constant_time(Playgate::TIME_ZERO);
  l.listStartPosition = constant_time(Playgate::TIME_ZERO);
  l.listDuration = constant_time(Playgate::TIME_ZERO);
  return l;
}

// Starts a gateway, logs root in, and uses root's admin object to add three users with the
// password "pw" before logging each one in; without that step their logins would be let in as
// guests.
struct Gate {
  bed::Playgate process;
  Playgate_var pg;
  MSMClient_var root, bin, daemon, sys;

  explicit Gate(bed::NameServer& names, bed::Playgate::Options o = {}) : process(names, o) {
    CORBA::Object_var entry = process.entry();
    pg = Playgate::_narrow(entry.in());
    root = pg->regist("root", "rootpw");
    MSMAdmin_var admin = pg->admin(root.in());
    for (const char* user : {"bin", "daemon", "sys"}) admin->addUser(user, "pw");
    bin = pg->regist("bin", "pw");
    daemon = pg->regist("daemon", "pw");
    sys = pg->regist("sys", "pw");
  }
  // Creates a player owned by who; whether it existed before is discarded.
  MSMPlayer_ptr create(MSMClient_ptr who, const char* name) {
    CORBA::Boolean existed = false;
    return pg->playerLookup(who, name, constant_time(Playgate::TIME_ZERO), Playgate::LOOKUP_CREATE,
                            existed);
  }
  // Looks a player up as root without creating it, so a missing name makes the call fail.
  MSMPlayer_ptr find(const char* name) {
    CORBA::Boolean existed = false;
    return pg->playerLookup(root.in(), name, constant_time(Playgate::TIME_ZERO), Playgate::LOOKUP_FIND,
                            existed);
  }
};

// Every operation of a player once, by a given client, with the procedure
// it makes on the stream manager and the right it needs.
struct Op {
  const char* name;
  // The stream manager procedure the operation ends in, searched for in that process's log.
  const char* proc;
  // The single right bit the operation needs: ACCESS_ADMIN for each set, ACCESS_READ for each get,
  // ACCESS_CONTROL for play, pause and resume.
  short right;
  std::function<void(MSMPlayer_ptr, MSMClient_ptr)> call;
};

// Results are held in _var types, so any structure a call returns is freed when its lambda ends.
std::vector<Op> every_operation() {
  const Playgate::TimeU zero = constant_time(Playgate::TIME_ZERO);
  return {
      {"setAccess", "msm_player_setaccess", MSMPlayer::ACCESS_ADMIN,
       [](MSMPlayer_ptr p, MSMClient_ptr c) {
         // Removing a right from "nobody" changes nothing that the later checks depend on.
         p->setAccess(c, rights({{"nobody", MSMPlayer::ACCESS_READ, MSMPlayer::ACCESSOP_REMOVE}}));
       }},
      {"getAccess", "msm_player_getaccess", MSMPlayer::ACCESS_READ,
       [](MSMPlayer_ptr p, MSMClient_ptr c) { MSMPlayer::AccessRightSeq_var r = p->getAccess(c); }},
      {"setPersistence", "msm_player_setpersistence", MSMPlayer::ACCESS_ADMIN,
       [zero](MSMPlayer_ptr p, MSMClient_ptr c) {
         p->setPersistence(c, MSMPlayer::Persistence{MSMPlayer::PERSIST_PLAYLIST, zero});
       }},
      {"getPersistence", "msm_player_getpersistence", MSMPlayer::ACCESS_READ,
       [](MSMPlayer_ptr p, MSMClient_ptr c) { p->getPersistence(c); }},
      {"setPlaylist", "msm_player_setplaylist", MSMPlayer::ACCESS_ADMIN,
       [](MSMPlayer_ptr p, MSMClient_ptr c) { p->setPlaylist(c, empty_playlist()); }},
      {"getPlaylist", "msm_player_getplaylist", MSMPlayer::ACCESS_READ,
       [zero](MSMPlayer_ptr p, MSMClient_ptr c) { MSMPlayer::Playlist_var l = p->getPlaylist(c, zero, zero); }},
      {"setConnect", "msm_player_setconnect", MSMPlayer::ACCESS_ADMIN,
       [](MSMPlayer_ptr p, MSMClient_ptr c) { p->setConnect(c, connection("127.0.0.1:5004")); }},
      {"getConnect", "msm_player_getconnect", MSMPlayer::ACCESS_READ,
       [](MSMPlayer_ptr p, MSMClient_ptr c) { MSMPlayer::Connect_var x = p->getConnect(c); }},
      {"play", "msm_player_play", MSMPlayer::ACCESS_CONTROL,
       [zero](MSMPlayer_ptr p, MSMClient_ptr c) { p->play(c, Playgate::SPEED_FORWARD, zero, zero, zero); }},
      {"pause", "msm_player_pause", MSMPlayer::ACCESS_CONTROL,
       [zero](MSMPlayer_ptr p, MSMClient_ptr c) { p->pause(c, zero); }},
      {"resume", "msm_player_resume", MSMPlayer::ACCESS_CONTROL,
       [zero](MSMPlayer_ptr p, MSMClient_ptr c) { p->resume(c, Playgate::SPEED_FORWARD, zero); }},
      {"getPlayStatus", "msm_player_getplaystatus", MSMPlayer::ACCESS_READ,
       [](MSMPlayer_ptr p, MSMClient_ptr c) { MSMPlayer::PlayStatus_var s = p->getPlayStatus(c); }},
  };
}

class PlaygateControl : public ::testing::Test {
 protected:
  bed::NameServer names;
};

// The loop below calls each of the twelve operations as each of four users and compares the count
// of its procedure in the stream manager's log before and after, so a refused call must not reach
// the stream manager.
TEST_F(PlaygateControl, EveryOperationNeedsItsRightAtTheStandIn) {
  bed::StreamManager sm;
  Gate g(names);
  MSMPlayer_var news = g.create(g.root.in(), "news");
  Playgate::PlayerSeq_var listed_once = g.pg->playerList(g.root.in());  // settles the registry's own calls
  news->setAccess(g.root.in(), rights({{"bin", MSMPlayer::ACCESS_READ, MSMPlayer::ACCESSOP_ADD},
                                       {"daemon", MSMPlayer::ACCESS_CONTROL, MSMPlayer::ACCESSOP_ADD}}));
  // The log shows bin's read right as access 2 and daemon's control right as access 4, both with
  // op 0 for ADD.
  EXPECT_NE(sm.log().find("{name=\"bin\" access=2 op=0},{name=\"daemon\" access=4 op=0}"),
            std::string::npos);

  // root owns the player (its entry holds every right); bin may read, daemon
  // control, sys has no entry.
  struct Who {
    const char* name;
    MSMClient_ptr ref;
    short rights;
  } users[] = {{"root", g.root.in(), MSMPlayer::ACCESS_ALL},
               {"bin", g.bin.in(), MSMPlayer::ACCESS_READ},
               {"daemon", g.daemon.in(), MSMPlayer::ACCESS_CONTROL},
               {"sys", g.sys.in(), MSMPlayer::ACCESS_NONE}};
  for (const Op& op : every_operation()) {
    for (const Who& w : users) {
      // A user may call an operation when their rights share a bit with the one it needs; root's
      // ACCESS_ALL covers every operation.
      const bool allowed = (w.rights & op.right) != 0;
      const std::string before = sm.log();
      const auto r = outcome([&] { op.call(news.in(), w.ref); });
      const std::string after = sm.log();
      // getAccess's own check reads the access list once more.
      const int reached = (allowed ? 1 : 0) + (op.proc == std::string("msm_player_getaccess") ? 1 : 0);
      // For getAccess a refused call still adds one line and an allowed one adds two.
      EXPECT_EQ(count_of(after, op.proc) - count_of(before, op.proc), reached) << op.name << " by " << w.name;
      // An allowed call may still fail for the stream manager's own reasons, so only the
      // authorization code is ruled out.
      if (allowed)
        EXPECT_NE(r.first, Playgate::REJECT_AUTH_FAILED) << op.name << " by " << w.name << ": " << r.second;
      else
        EXPECT_EQ(r, std::make_pair(int(Playgate::REJECT_AUTH_FAILED), std::string("You aren't authorized")))
            << op.name << " by " << w.name;
    }
  }

  // A reference that is none of the gateway's clients is refused before any call.
  const std::string before = sm.log();
  for (const Op& op : every_operation())
    EXPECT_EQ(outcome([&] { op.call(news.in(), MSMClient::_nil()); }),
              std::make_pair(int(Playgate::REJECT_AUTH_FAILED), std::string("MSMClient not authorized")))
        << op.name;
  // With a nil client the gateway refuses all twelve calls before any remote call, so the log is
  // unchanged.
  EXPECT_EQ(sm.log(), before);

  // The owner and root change the list without any entry of their own; root
  // needs one for everything else on another user's player.
  MSMPlayer_var bins = g.create(g.bin.in(), "bins");
  // bin, the owner of bins, removes its own entry; its next read is refused, so ownership alone
  // gives no read right.
  bins->setAccess(g.bin.in(), rights({{"bin", MSMPlayer::ACCESS_ALL, MSMPlayer::ACCESSOP_REMOVE}}));
  EXPECT_EQ(outcome([&] { bins->getAccess(g.bin.in()); }).first, Playgate::REJECT_AUTH_FAILED);
  // Root adds read and the owner then adds admin, neither holding an entry on this player; the two
  // ADDs merge into one entry with both bits, which the gateway's trace shows as access 3.
  bins->setAccess(g.root.in(), rights({{"bin", MSMPlayer::ACCESS_READ, MSMPlayer::ACCESSOP_ADD}}));
  bins->setAccess(g.bin.in(), rights({{"bin", MSMPlayer::ACCESS_ADMIN, MSMPlayer::ACCESSOP_ADD}}));
  MSMPlayer::AccessRightSeq_var listed = bins->getAccess(g.bin.in());
  ASSERT_EQ(listed->length(), 1u);
  EXPECT_STREQ(listed[0].name.in(), "bin");
  EXPECT_EQ(listed[0].access, MSMPlayer::ACCESS_READ | MSMPlayer::ACCESS_ADMIN);
  EXPECT_EQ(listed[0].op, MSMPlayer::ACCESSOP_ADD);
  // Root, with no entry on bin's player, is refused even a plain status read.
  EXPECT_EQ(outcome([&] { bins->getPlayStatus(g.root.in()); }).first, Playgate::REJECT_AUTH_FAILED);
  // The gateway's standard output records each change of the list and the rights it found; the
  // REMOVE of ACCESS_ALL appears as access 7.
  const std::string out = g.process.process().out();
  for (const char* line : {"User is allowed to perform setAccess operation\nAccess list length: 2\n"
                           "Trying set  ADD with access: 2 for user bin\n"
                           "Trying set  ADD with access: 4 for user daemon\n",
                           "Trying set  REMOVE with access: 7 for user bin\n",
                           "User is allowed to perform getAccess operation\nUser bin has access 3\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
}

// One player exists on the stream manager before the gateway starts, and the gateway reports its
// owner as "zombi".
TEST_F(PlaygateControl, ZombiPlayersLetEveryClientThrough) {
  bed::StreamManager::Options so;
  so.players = 1;
  bed::StreamManager sm(so);
  Gate g(names);
  MSMPlayer_var zombi = g.find("player-0");
  CORBA::String_var owner = zombi->owner();
  ASSERT_STREQ(owner.in(), "zombi");

  const std::string before = sm.log();
  // sys, with no rights anywhere, may change this player's list; the list read back still holds
  // only "*" with every right, and neither call reaches the stream manager.
  zombi->setAccess(g.sys.in(), rights({{"sys", MSMPlayer::ACCESS_ALL, MSMPlayer::ACCESSOP_ADD}}));
  MSMPlayer::AccessRightSeq_var all = zombi->getAccess(g.sys.in());
  ASSERT_EQ(all->length(), 1u);
  EXPECT_STREQ(all[0].name.in(), "*");
  EXPECT_EQ(all[0].access, MSMPlayer::ACCESS_ALL);
  EXPECT_EQ(sm.log(), before);  // neither reached the stream manager

  // Every operation passes the check for sys, yet the access calls never reach the stream manager,
  // while play reaches it exactly once.
  for (const Op& op : every_operation()) {
    const auto r = outcome([&] { op.call(zombi.in(), g.sys.in()); });
    EXPECT_NE(r.first, Playgate::REJECT_AUTH_FAILED) << op.name << ": " << r.second;
  }
  EXPECT_EQ(count_of(sm.log(), "msm_player_getaccess"), 0);
  EXPECT_EQ(count_of(sm.log(), "msm_player_setaccess"), 0);
  EXPECT_EQ(count_of(sm.log(), "msm_player_play "), 1);
  // Still only for the gateway's own clients.
  EXPECT_EQ(outcome([&] { zombi->getPlayStatus(MSMClient::_nil()); }).second, "MSMClient not authorized");
}

TEST_F(PlaygateControl, PlaylistsPersistenceAndConnectionsRoundTrip) {
  bed::StreamManager sm;
  Gate g(names);
  MSMPlayer_var p = g.create(g.root.in(), "news");

  // A playlist with one title and one dead-air item, using every kind of time: plain pairs and the
  // PLAYTHRU, MAXTIME, MINTIME and ZERO constants.
  MSMPlayer::Playlist list = empty_playlist();
  list.modstamp = var_time(100, 0);
  list.isLoop = true;
  list.editDuration = constant_time(Playgate::TIME_PLAYTHRU);
  list.listDuration = constant_time(Playgate::TIME_MAXTIME);
  list.items.length(2);
  MSMPlayer::TitleItem title;
  title.titleName = "movie";
  title.itemDuration = var_time(10, 0);
  title.startOffset = constant_time(Playgate::TIME_MINTIME);
  title.playDuration = var_time(5, 500);
  title.joinInDuration = constant_time(Playgate::TIME_ZERO);
  title.isTimeLocked = true;
  title.playClosestSpeed = false;
  title.maxBitRate = 1500000;
  title.videoPid = 256;
  title.audioPid = Playgate::PID_DEFAULT;
  // Each item is a union; setting the title or dead-air branch also sets the discriminator that is
  // checked after the read-back.
  list.items[0].titleItem(title);
  MSMPlayer::DeadAirItem air;
  air.itemDuration = var_time(3, 0);
  air.joinInDuration = constant_time(Playgate::TIME_ZERO);
  list.items[1].deadAirItem(air);
  p->setPlaylist(g.root.in(), list);
  // Every value as it reached the stand-in: symbolic times as their pairs.
  EXPECT_NE(sm.log().find("modstamp={100,0} isLoop=1 items=[title:\"movie\",dead-air] "
                          "itemFields=[{10,0} {0,1} {5,500} {0,0} 1 0 1500000 256 -1;{3,0} {0,0}] "
                          "edit={0,0}+{360000,0} list={0,0}+{2147483647,999999999} -> status=0"),
            std::string::npos)
      << sm.log();

  // PLAYTHRU reaches the stream manager as {360000,0}, MINTIME as {0,1} and MAXTIME as
  // {2147483647,999999999}, yet they come back under their own names, so the gateway maps those
  // pairs back on the way out.
  MSMPlayer::Playlist_var got =
      p->getPlaylist(g.root.in(), constant_time(Playgate::TIME_ZERO), constant_time(Playgate::TIME_PLAYTHRU));
  EXPECT_NE(sm.log().find("start={0,0} duration={360000,0}"), std::string::npos);
  EXPECT_EQ(shown(got->modstamp), "{100,0}");
  EXPECT_TRUE(got->isLoop);
  EXPECT_EQ(shown(got->editDuration), "PLAYTHRU");
  EXPECT_EQ(shown(got->listDuration), "MAXTIME");
  ASSERT_EQ(got->items.length(), 2u);
  ASSERT_EQ(got->items[0]._d(), MSMPlayer::ITEM_TITLE);
  const MSMPlayer::TitleItem& t = got->items[0].titleItem();
  EXPECT_STREQ(t.titleName.in(), "movie");
  // The title's four times are joined into one string, so a single check shows which one came back
  // wrong.
  EXPECT_EQ(shown(t.itemDuration) + shown(t.startOffset) + shown(t.playDuration) + shown(t.joinInDuration),
            "{10,0}MINTIME{5,500}ZERO");
  EXPECT_TRUE(t.isTimeLocked);
  EXPECT_FALSE(t.playClosestSpeed);
  EXPECT_EQ(t.maxBitRate, 1500000);
  EXPECT_EQ(t.videoPid, 256);
  EXPECT_EQ(t.audioPid, Playgate::PID_DEFAULT);
  ASSERT_EQ(got->items[1]._d(), MSMPlayer::ITEM_DEADAIR);
  EXPECT_EQ(shown(got->items[1].deadAirItem().itemDuration), "{3,0}");

  // An empty playlist is sent as one.
  p->setPlaylist(g.root.in(), empty_playlist());
  // An empty list is sent with empty item brackets rather than refused.
  EXPECT_NE(sm.log().find("items=[] itemFields=[]"), std::string::npos);
  got = p->getPlaylist(g.root.in(), constant_time(Playgate::TIME_ZERO), constant_time(Playgate::TIME_ZERO));
  EXPECT_EQ(got->items.length(), 0u);

  // The log shows the persistence type as 2 for PLAYPOSITION, with the date as its pair.
  p->setPersistence(g.root.in(),
                    MSMPlayer::Persistence{MSMPlayer::PERSIST_PLAYPOSITION, var_time(2000000000, 7)});
  EXPECT_NE(sm.log().find("type=2 terminateDate={2000000000,7} -> status=0"), std::string::npos);
  MSMPlayer::Persistence kept = p->getPersistence(g.root.in());
  EXPECT_EQ(kept.type, MSMPlayer::PERSIST_PLAYPOSITION);
  EXPECT_EQ(shown(kept.terminateDate), "{2000000000,7}");

  MSMPlayer::Connect c = connection("239.1.2.3:5004");
  c.rate = -1;  // travels as the stream manager's unsigned rate
  p->setConnect(g.root.in(), c);
  EXPECT_NE(sm.log().find("destTiAddr=\"239.1.2.3:5004\" encap=\"RTP\" rate=4294967295"),
            std::string::npos);
  // The rate of −1 reached the stream manager as 4294967295 and reads back as −1, so it wraps the
  // same way in both directions.
  MSMPlayer::Connect_var back = p->getConnect(g.root.in());
  EXPECT_STREQ(back->destTiAddr.in(), "239.1.2.3:5004");
  EXPECT_STREQ(back->encap.in(), "RTP");
  EXPECT_EQ(back->rate, -1);

  // The gateway's own trace of these calls.
  const std::string out = g.process.process().out();
  for (const char* line :
       {"*********** setPlaylist **********\n", "Setting 2 items\n\tSetting item nr 0\n\tSetting item nr 1\n"
        "Before setting playlist on SMC\nPlaylist set\n",
        "list length: 2\n\tTITLE: movie\n\tDEAD AIR\n", "Setting 0 items\n",
        "Setting peristence for player news: type: PLAYPOSITION\nPersistence set\n", "Persistence got\n",
        "Required connection:\n\taddress: '239.1.2.3:5004'\n\tencap: 'RTP'\n\trate: '4294967295'\n"
        "Connection set\n",
        "Connection got\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
}

TEST_F(PlaygateControl, PlayPauseResume) {
  bed::StreamManager sm;
  Gate g(names);
  MSMPlayer_var p = g.create(g.root.in(), "news");
  const Playgate::TimeU zero = constant_time(Playgate::TIME_ZERO);

  // The stream manager's refusal comes back with its own code and text.
  EXPECT_EQ(outcome([&] { p->play(g.root.in(), Playgate::SPEED_FORWARD, zero, zero, zero); }),
            std::make_pair(int(Playgate::REJECT_NOT_CONNECTED), std::string("NOT CONNECTED")));

  p->setConnect(g.root.in(), connection("127.0.0.1:5004"));
  // FAST_FORWARD reaches the stream manager as speed 12, CURRENT as {-2,-2} and PLAYTHRU as
  // {360000,0}; the status read back turns the date into CURRENT again.
  p->play(g.root.in(), Playgate::SPEED_FAST_FORWARD, constant_time(Playgate::TIME_CURRENT), var_time(7, 0),
          constant_time(Playgate::TIME_PLAYTHRU));
  EXPECT_NE(sm.log().find("speed=12 t1={-2,-2} t2={7,0} t3={360000,0} -> status=0"), std::string::npos);
  MSMPlayer::PlayStatus_var s = p->getPlayStatus(g.root.in());
  EXPECT_STREQ(s->info.in(), "news");
  EXPECT_EQ(s->currentState, MSMPlayer::PLAYSTATE_PLAY);
  EXPECT_EQ(s->currentSpeed, Playgate::SPEED_FAST_FORWARD);
  EXPECT_EQ(shown(s->currentDate), "CURRENT");
  EXPECT_EQ(shown(s->currentPosition), "{7,0}");

  // The stand-in pauses where it is told; {0,0} comes back as the constant.
  EXPECT_EQ(shown(p->pause(g.root.in(), zero)), "ZERO");
  s = p->getPlayStatus(g.root.in());
  EXPECT_EQ(s->currentState, MSMPlayer::PLAYSTATE_WAIT);
  // Resume at SLOW_FORWARD is logged as speed 10; the next pause returns the position it was
  // given.
  p->resume(g.root.in(), Playgate::SPEED_SLOW_FORWARD, var_time(9, 0));
  EXPECT_NE(sm.log().find("msm_player_resume player="), std::string::npos);
  EXPECT_NE(sm.log().find("speed=10 time={9,0} -> status=0"), std::string::npos);
  EXPECT_EQ(shown(p->pause(g.root.in(), var_time(5, 250))), "{5,250}");

  // After a reconnect the same object goes on over the new connection.
  g.pg->reconnect();
  // The paused state and position are kept by the stream manager, so the new connection reads the
  // same values.
  s = p->getPlayStatus(g.root.in());
  EXPECT_EQ(s->currentState, MSMPlayer::PLAYSTATE_WAIT);
  EXPECT_EQ(shown(s->pausePosition), "{5,250}");
}

// Failures are set at the start: play answers with status 14, which the gateway passes on as PLAY
// ACTIVE, and the test expects only the first getConnect to fail, with status 1.
TEST_F(PlaygateControl, StandInFailuresGiveTheirCodes) {
  bed::StreamManager::Options so;
  so.fail = {"msm_player_play=14", "msm_player_getconnect=1:1"};
  bed::StreamManager sm(so);
  Gate g(names);
  MSMPlayer_var p = g.create(g.root.in(), "news");
  const Playgate::TimeU zero = constant_time(Playgate::TIME_ZERO);
  EXPECT_EQ(outcome([&] { p->play(g.root.in(), Playgate::SPEED_FORWARD, zero, zero, zero); }),
            std::make_pair(int(Playgate::REJECT_PLAY_ACTIVE), std::string("PLAY ACTIVE")));
  EXPECT_EQ(outcome([&] { p->getConnect(g.root.in()); }),
            std::make_pair(int(Playgate::REJECT_FAILED), std::string("FAILED")));
  EXPECT_EQ(outcome([&] { MSMPlayer::Connect_var c = p->getConnect(g.root.in()); }).first, -1);

  // A stream manager that is gone: a failed remote call, and the gateway serves on.
  sm.kill();
  const auto r = outcome([&] { p->getPersistence(g.root.in()); });
  EXPECT_EQ(r.first, Playgate::REJECT_UNKNOWN_STATUS) << r.second;
  EXPECT_FALSE(r.second.empty());
  EXPECT_EQ(g.pg->timeCmp(var_time(5, 0), var_time(3, 7)), 2);
}

TEST_F(PlaygateControl, Titles) {
  bed::StreamManager sm;
  sm.put_title("alpha", std::string(187500, 'a'));  // one second at 1.5 Mbit/s
  sm.put_title("beta", "b");
  sm.put_title("gamma", "g");
  Gate g(names);

  // bin still holds the server's read right here; for alpha's 187500 bytes the stream manager
  // reports a rate of 1500000 and one second of duration.
  Playgate::Title_var t = g.pg->getTitleStatus(g.bin.in(), "alpha");
  EXPECT_STREQ(t->name.in(), "alpha");
  EXPECT_EQ(t->speedScale[11], 1);
  EXPECT_EQ(t->speedScale[0], -10);
  EXPECT_EQ(t->maxBitRate, 1500000);
  EXPECT_EQ(shown(t->totalPlayDuration), "{1,0}");
  EXPECT_STREQ(t->format.in(), "MPEG2");
  ASSERT_EQ(t->pidInfo.length(), 2u);
  EXPECT_EQ(t->pidInfo[1].pid, 0x101);
  EXPECT_STREQ(t->pidInfo[1].type.in(), "audio");
  EXPECT_STREQ(t->pidInfo[1].languages.in(), "eng");
  EXPECT_EQ(t->videoPid, 0x100);
  EXPECT_EQ(t->titleType, Playgate::TITLE_NORMAL);
  EXPECT_EQ(shown(t->playableDuration), "{1,0}");
  EXPECT_EQ(outcome([&] { g.pg->getTitleStatus(g.bin.in(), "nothing"); }),
            std::make_pair(int(Playgate::REJECT_NO_SUCH_FILE), std::string("NO SUCH FILE")));

  // An empty start name begins at the first title, a named start lists the titles after it, and
  // isMore says whether more follow; a count of 0 returns nothing with isMore true, and starting
  // at the last title returns nothing with isMore false.
  struct Page {
    const char* start;
    CORBA::UShort count;
    std::vector<std::string> names;
    bool more;
  } pages[] = {{"", 2, {"alpha", "beta"}, true},
               {"beta", 5, {"gamma"}, false},
               {"", 0, {}, true},
               {"gamma", 1, {}, false}};
  for (const Page& page : pages) {
    Playgate::TitleList_var l = g.pg->getTitleList(g.bin.in(), page.start, page.count);
    std::vector<std::string> got;
    for (CORBA::ULong k = 0; k < l->val.length(); ++k) got.push_back(l->val[k].in());
    EXPECT_EQ(got, page.names) << page.start << " " << page.count;
    EXPECT_EQ(bool(l->isMore), page.more) << page.start << " " << page.count;
  }
  // A count of 0 still reaches the stream manager.
  EXPECT_NE(sm.log().find("msm_title_list startName=\"\" count=0 -> status=0"), std::string::npos);

  // Refused before the stream manager: an unknown client, a client without
  // the server's read right.
  MSMAdmin_var admin = g.pg->admin(g.root.in());
  // A list naming only root takes the read right away from bin, as the refusals below show.
  MSMAdmin::AccessRightSeq only_root;
  only_root.length(1);
  only_root[0].name = "root";
  only_root[0].access = MSMAdmin::ACCESS_ALL;
  only_root[0].op = MSMAdmin::ACCESSOP_ADD;
  admin->setServerAccess(only_root);
  const std::string before = sm.log();
  EXPECT_EQ(outcome([&] { g.pg->getTitleStatus(MSMClient::_nil(), "alpha"); }).second,
            "MSMClient not authorized");
  EXPECT_EQ(outcome([&] { g.pg->getTitleStatus(g.bin.in(), "alpha"); }).first,
            Playgate::REJECT_AUTH_FAILED);
  EXPECT_EQ(outcome([&] { g.pg->getTitleList(g.bin.in(), "", 5); }).first,
            Playgate::REJECT_AUTH_FAILED);
  EXPECT_EQ(sm.log(), before);
  // Root, named in the list, is still served.
  t = g.pg->getTitleStatus(g.root.in(), "beta");
  EXPECT_STREQ(t->name.in(), "beta");
}

// The gateway's time operations, checked against the wall clock with 60 s of slack. timeDist of
// {3,7} and {5,0} is 5.0 − 3.000000007, giving {1,999999993}, and timeFromDouble splits 1.25 into
// 1 s and 250000000 ns.
TEST_F(PlaygateControl, TimeOperationsOnTheClock) {
  bed::StreamManager sm;
  Gate g(names);
  const long now = static_cast<long>(std::time(nullptr));
  const Playgate::TimeU tod = g.pg->timeOfDay();
  ASSERT_EQ(tod._d(), Playgate::TIME_VAR);
  EXPECT_NEAR(tod.var().sec, now, 60);
  const Playgate::TimeU later = g.pg->timeDurationToTOD(var_time(1000, 0));
  ASSERT_EQ(later._d(), Playgate::TIME_VAR);
  EXPECT_NEAR(later.var().sec, now + 1000, 60);
  EXPECT_GT(g.pg->timeCmp(later, tod), 0);
  EXPECT_EQ(shown(g.pg->timeDist(var_time(3, 7), var_time(5, 0))), "{1,999999993}");
  EXPECT_EQ(shown(g.pg->timeMin(var_time(3, 7), var_time(5, 0))), "{3,7}");
  EXPECT_EQ(shown(g.pg->timeFromDouble(1.25)), "{1,250000000}");
  // A symbolic CURRENT and a negative nanosecond part are both refused with BAD_PARAM.
  EXPECT_THROW(g.pg->timeDurationToTOD(constant_time(Playgate::TIME_CURRENT)), CORBA::BAD_PARAM);
  EXPECT_THROW(g.pg->timeDist(var_time(0, 0), var_time(0, -1)), CORBA::BAD_PARAM);
}

TEST_F(PlaygateControl, OwnerLineThatCannotBeWrittenRollsThePlayerBack) {
  bed::StreamManager sm;
  bed::Playgate::Options o;
  o.dir = bed::make_temp_dir("playgate-control");
  const std::string frozen = o.dir + "/frozen";
  ASSERT_EQ(::mkdir(frozen.c_str(), 0700), 0);
  // A read-only file system in the test's own mount namespace: even root
  // cannot write the owners file there.
  if (::mount("tmpfs", frozen.c_str(), "tmpfs", MS_RDONLY, "size=64k,mode=0700") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  // Detaches the read-only mount on every way out once it is mounted, failed ASSERTs included;
  // since it is declared before the block below, it runs only after the gateway has stopped.
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{frozen};
  // -l points the gateway's owners file into the read-only directory, so writing a new owner line
  // fails.
  o.args = {"-l", frozen + "/playersOwners"};
  {
    Gate g(names, o);
    const auto r = outcome([&] { MSMPlayer_var p = g.create(g.root.in(), "news"); });
    // Any code from REJECT_BAD_FILE_OP to REJECT_FILE_CORRUPT is accepted, so the exact file error
    // is left open.
    EXPECT_GE(r.first, Playgate::REJECT_BAD_FILE_OP) << r.second;
    EXPECT_LE(r.first, Playgate::REJECT_FILE_CORRUPT) << r.second;
    // The player made for it is deleted again on the stream manager.
    const std::string log = sm.log();
    const size_t made = log.find("msm_player_lookup name=\"news\"");
    ASSERT_NE(made, std::string::npos);
    // The player id is read from the lookup's reply: the first "player=" after that line's "->",
    // skipping its 7 characters, then 24 characters of id.
    const size_t id_at = log.find("player=", log.find("->", made)) + 7;
    const std::string id = log.substr(id_at, 24);
    EXPECT_NE(log.find("msm_player_delete player=" + id + " -> status=0"), std::string::npos) << log;
    // After the roll-back the name is unknown and the gateway lists no players.
    EXPECT_EQ(outcome([&] { g.find("news"); }).first, Playgate::REJECT_NO_SUCH_PLAYER);
    Playgate::PlayerSeq_var all = g.pg->playerList(g.root.in());
    EXPECT_EQ(all->length(), 0u);
    // The gateway still exits with status 0 after the failed write.
    EXPECT_EQ(g.process.stop(), 0);
  }
}

}  // namespace
