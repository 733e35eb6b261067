// The stream-manager client library against the stand-in: every call as one
// table on either protocol version, the version 1 lookup, version fallback,
// credential flavours and status texts.
#include "msm_client.h"
#include "sm_standin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Tests the stream-manager client library against an in-process bed::StreamManager server it
// starts on the loopback address. The main test runs one ordered table of calls on a connection
// opened at protocol version 2 and then at version 1. Each call has an expected status for each
// version and a fragment to find in the server's log. Entries share players through Ctx, so
// earlier entries create what later ones read, change and delete. Smaller tests cover null
// arguments, status texts, the time-out's units, the version 1 lookup, version negotiation and
// credential flavours; T0 fills time arguments whose value does not matter.
constexpr MsmTime T0 = {0, 0};

// Renders all MSM_PLAYERLEN bytes, so two ids that differ only after a zero byte still compare
// unequal; alpha's byte 5 is zero.
std::string hex(const MsmPlayer id) { return bed::hex(id, MSM_PLAYERLEN); }

// Both fields must match, seconds and nanoseconds.
bool same(const MsmTime& a, const MsmTime& b) { return a.sec == b.sec && a.nsec == b.nsec; }

// A connection that closes itself.
struct Conn {
  // The open's status is kept instead of asserted, so each test checks it itself; the destructor
  // closes even after a failed open, and closing a null connection returns 0.
  explicit Conn(const std::string& host = "127.0.0.1") : status(playgateOpen(host.c_str(), &pg)) {}
  ~Conn() { playgateClose(pg); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  _Playgate* pg = nullptr;
  int status;
};

// What the table's calls share: the connection and the players made so far.
struct Ctx {
  _Playgate* pg;
  int version;
  // alpha comes from the first find-or-create, beta from an exclusive create, twin from a plain
  // create of alpha's name; later entries read them.
  MsmPlayer alpha{}, beta{}, twin{};
};

struct Case {
  const char* what;
  std::function<int(Ctx&)> call;
  int status;       // on version 2
  int status_1;     // on version 1
  std::string log;  // a fragment of the call's log line ("" for none)
};

// A playlist of a title item (with pids) and a dead-air item.
struct Playlist {
  // items_val points at this object's own items and titleName at its own name, so the object must
  // stay alive and in place while list is sent.
  Playlist() {
    items[0].type = MSM_ITEM_TITLE;
    MsmTitleItem& t = items[0].MsmItem_u.titleItem;
    t.titleName = name;
    t.itemDuration = {10, 0};
    t.startOffset = {1, 500};
    t.playDuration = {9, 0};
    t.joinInDuration = {0, 0};
    t.isTimeLocked = TRUE;
    t.playClosestSpeed = FALSE;
    t.maxBitRate = 1500000;
    // Pids go out on both versions, but only version 2 brings videoPid 256 back.
    t.videoPid = 256;
    t.audioPid = -1;
    items[1].type = MSM_ITEM_DEAD_AIR;
    items[1].MsmItem_u.deadAirItem = {{5, 0}, {1, 0}};
    list.modstamp = {7, 0};
    list.isLoop = TRUE;
    list.editStartPosition = {0, 0};
    list.editDuration = {15, 0};
    list.items.items_len = 2;
    list.items.items_val = items;
    list.listStartPosition = {0, 0};
    list.listDuration = {15, 0};
  }
  char name[6] = "movie";
  MsmItem items[2]{};
  MsmPlaylist list{};
};

// Order matters: access, persistence, playlist and connect are set before they are read, play
// comes before pause and resume, and twin is deleted before the calls that expect it gone.
std::vector<Case> every_call() {
  return {
      {"lookup option 1 creates", [](Ctx& c) { return msmPlayerLookup(c.pg, "alpha", T0, MSM_LOOKUP_FIND_OR_CREATE, &c.alpha); },
       0, 0, "name=\"alpha\""},
      {"lookup option 1 finds", [](Ctx& c) {
         // Finding a name made earlier must give back the very id it was made with.
         MsmPlayer again{};
         const int s = msmPlayerLookup(c.pg, "alpha", T0, MSM_LOOKUP_FIND_OR_CREATE, &again);
         EXPECT_EQ(hex(again), hex(c.alpha));
         return s;
       }, 0, 0, ""},
      {"lookup option 0 of no such name", [](Ctx& c) {
         MsmPlayer none{};
         return msmPlayerLookup(c.pg, "nobody", T0, MSM_LOOKUP_FIND, &none);
       }, MSM_NO_SUCH_PLAYER, MSM_NO_SUCH_PLAYER, ""},
      {"lookup option 2 of a taken name", [](Ctx& c) {
         MsmPlayer none{};
         return msmPlayerLookup(c.pg, "alpha", T0, MSM_LOOKUP_CREATE_EXCLUSIVE, &none);
       }, MSM_PLAYER_ACTIVE, MSM_PLAYER_ACTIVE, ""},
      {"lookup option 2 of a new name", [](Ctx& c) { return msmPlayerLookup(c.pg, "beta", {5, 6}, MSM_LOOKUP_CREATE_EXCLUSIVE, &c.beta); },
       0, 0, "time={5,6}"},
      {"create makes a second player of a taken name", [](Ctx& c) {
         // Create does not check names, so a second player named alpha gets a different id.
         const int s = msmPlayerCreate(c.pg, "alpha", T0, &c.twin);
         EXPECT_NE(hex(c.twin), hex(c.alpha));
         return s;
       }, 0, 0, ""},
      {"a name of 128 bytes passes", [](Ctx& c) {
         MsmPlayer id{};
         // Deleted at once on success, so the list entry below still sees exactly three players.
         const int s = msmPlayerLookup(c.pg, std::string(128, 'n').c_str(), T0, MSM_LOOKUP_CREATE, &id);
         if (s == 0) {
           EXPECT_EQ(msmPlayerDelete(c.pg, id), 0);
         }
         return s;
       }, 0, 0, ""},
      {"a name of 129 bytes is refused unsent", [](Ctx& c) {
         MsmPlayer id{};
         // One byte over the 128 accepted above; the status comes from the library, with nothing
         // sent.
         return msmPlayerLookup(c.pg, std::string(129, 'n').c_str(), T0, MSM_LOOKUP_CREATE, &id);
       }, MSM_INFO_TOO_LONG, MSM_INFO_TOO_LONG, ""},
      {"list: every id whole, zero byte and all", [](Ctx& c) {
         MsmPlayerList* list = nullptr;
         const int s = msmPlayerList(c.pg, &list);
         if (s != 0) return s;
         std::vector<std::string> ids;
         // The ids come back in creation order: alpha, beta, twin.
         for (u_int i = 0; i < list->MsmPlayerList_len; ++i) ids.push_back(hex(list->MsmPlayerList_val[i]));
         EXPECT_EQ(ids, (std::vector<std::string>{hex(c.alpha), hex(c.beta), hex(c.twin)}));
         // alpha has a zero byte inside and nonzero bytes after it, so the comparison above proves
         // the ids were carried whole.
         EXPECT_EQ(c.alpha[5], 0);
         EXPECT_NE(c.alpha[11], 0);
         return msmPlayerListFree(list);
       }, 0, 0, "players=3"},
      {"set access", [](Ctx& c) {
         char ann[] = "ann", bob[] = "bob";
         // ann is added with MSM_ACCESS_ALL, logged as access=7; bob is added with read and
         // control.
         MsmAccessRight rights[] = {{ann, MSM_ACCESS_ALL, MSM_ACCESS_ADD}, {bob, MSM_ACCESS_READ | MSM_ACCESS_CONTROL, MSM_ACCESS_ADD}};
         MsmAccessList list{2, rights};
         return msmPlayerSetAccess(c.pg, c.alpha, &list);
       }, 0, 0, "{name=\"ann\" access=7 op=0}"},
      {"remove a right", [](Ctx& c) {
         char bob[] = "bob";
         // Removing control from bob's read and control leaves 2, which the get below reads back
         // as bob=2.
         MsmAccessRight right{bob, MSM_ACCESS_CONTROL, MSM_ACCESS_REMOVE};
         MsmAccessList list{1, &right};
         return msmPlayerSetAccess(c.pg, c.alpha, &list);
       }, 0, 0, ""},
      {"an unknown access operation", [](Ctx& c) {
         char ann[] = "ann";
         // Operation 5 is neither add nor remove, so the call is refused with MSM_BAD_ACCESS_OP.
         MsmAccessRight right{ann, 1, 5};
         MsmAccessList list{1, &right};
         return msmPlayerSetAccess(c.pg, c.alpha, &list);
       }, MSM_BAD_ACCESS_OP, MSM_BAD_ACCESS_OP, ""},
      {"get access", [](Ctx& c) {
         MsmAccessList* list = nullptr;
         const int s = msmPlayerGetAccess(c.pg, c.alpha, &list);
         if (s != 0) return s;
         std::string got;
         for (u_int i = 0; i < list->MsmAccessList_len; ++i)
           got += std::string(list->MsmAccessList_val[i].name) + "=" + std::to_string(list->MsmAccessList_val[i].access) + ";";
         EXPECT_EQ(got, "ann=7;bob=2;");
         return msmPlayerAccessFree(list);
       }, 0, 0, ""},
      {"set persistence", [](Ctx& c) {
         MsmPersistence p{MSM_PERSIST_PLAY_POSITION, {100, 5}};
         return msmPlayerSetPersistence(c.pg, c.alpha, &p);
       }, 0, 0, "type=2 terminateDate={100,5}"},
      {"get persistence", [](Ctx& c) {
         MsmPersistence* p = nullptr;
         const int s = msmPlayerGetPersistence(c.pg, c.alpha, &p);
         if (s != 0) return s;
         EXPECT_EQ(p->type, MSM_PERSIST_PLAY_POSITION);
         EXPECT_TRUE(same(p->terminateDate, {100, 5}));
         return msmPlayerPersistenceFree(p);
       }, 0, 0, ""},
      {"set playlist", [](Ctx& c) {
         Playlist pl;
         return msmPlayerSetPlaylist(c.pg, c.alpha, &pl.list);
       }, 0, 0, "items=[title:\"movie\",dead-air]"},
      {"get playlist: pids only on version 2", [](Ctx& c) {
         MsmPlaylist* p = nullptr;
         // Asks for the span from 0 s to 15 s, the whole list set above.
         const int s = msmPlayerGetPlaylist(c.pg, c.alpha, T0, {15, 0}, &p);
         if (s != 0) return s;
         EXPECT_TRUE(p->isLoop);
         EXPECT_TRUE(same(p->editDuration, {15, 0}));
         EXPECT_EQ(p->items.items_len, 2u);
         if (p->items.items_len == 2) {
           const MsmTitleItem& t = p->items.items_val[0].MsmItem_u.titleItem;
           EXPECT_STREQ(t.titleName, "movie");
           EXPECT_TRUE(same(t.startOffset, {1, 500}));
           EXPECT_TRUE(t.isTimeLocked);
           EXPECT_EQ(t.maxBitRate, 1500000);
           // Version 1 has no pid field, so the pid reads back as -1 there.
           EXPECT_EQ(t.videoPid, c.version == 2 ? 256 : -1);
           EXPECT_EQ(t.audioPid, -1);
           EXPECT_EQ(p->items.items_val[1].type, MSM_ITEM_DEAD_AIR);
           EXPECT_TRUE(same(p->items.items_val[1].MsmItem_u.deadAirItem.itemDuration, {5, 0}));
         }
         return msmPlayerPlaylistFree(p);
       }, 0, 0, "start={0,0} duration={15,0}"},
      {"an item of no known kind cannot be sent", [](Ctx& c) {
         Playlist pl;
         // Item type 7 has no encoding, so the RPC layer fails before sending; RPC statuses come
         // back as 1000 plus the RPC code.
         pl.items[1].type = 7;
         return msmPlayerSetPlaylist(c.pg, c.alpha, &pl.list);
       }, 1000 + RPC_CANTENCODEARGS, 1000 + RPC_CANTENCODEARGS, ""},
      {"play before a connection", [](Ctx& c) { return msmPlayerPlay(c.pg, c.alpha, MSM_SPEED_NORMAL, T0, T0, T0); },
       MSM_NOT_CONNECTED, MSM_NOT_CONNECTED, ""},
      {"set connect with no record sends empty texts", [](Ctx& c) { return msmPlayerSetConnect(c.pg, c.alpha, nullptr); },
       0, 0, "destTiAddr=\"\" encap=\"\" rate=0"},
      {"set connect", [](Ctx& c) {
         char dest[] = "127.0.0.1:5004", encap[] = "udp";
         // These values are read back by the get connect entry that follows.
         MsmConnect conn{dest, encap, 4000000u};
         return msmPlayerSetConnect(c.pg, c.alpha, &conn);
       }, 0, 0, "destTiAddr=\"127.0.0.1:5004\""},
      {"get connect", [](Ctx& c) {
         MsmConnect* conn = nullptr;
         const int s = msmPlayerGetConnect(c.pg, c.alpha, &conn);
         if (s != 0) return s;
         EXPECT_STREQ(conn->destTiAddr, "127.0.0.1:5004");
         EXPECT_STREQ(conn->encap, "udp");
         EXPECT_EQ(conn->rate, 4000000u);
         return msmPlayerConnectFree(conn);
       }, 0, 0, ""},
      {"play at a speed out of range", [](Ctx& c) { return msmPlayerPlay(c.pg, c.alpha, 16, T0, T0, T0); },
       MSM_BAD_SPEED, MSM_BAD_SPEED, ""},
      {"play", [](Ctx& c) { return msmPlayerPlay(c.pg, c.alpha, MSM_SPEED_NORMAL, {1, 0}, {2, 0}, {3, 0}); },
       0, 0, "speed=11 t1={1,0} t2={2,0} t3={3,0}"},
      {"pause tells where", [](Ctx& c) {
         // Preset to a value the server never sends, so the check shows that pause wrote the
         // position.
         MsmTime at{-9, -9};
         const int s = msmPlayerPause(c.pg, c.alpha, {4, 250}, &at);
         if (s == 0) {
           EXPECT_TRUE(same(at, {4, 250}));
         }
         return s;
       }, 0, 0, "time={4,250}"},
      {"pause of a paused player, no result asked for", [](Ctx& c) { return msmPlayerPause(c.pg, c.alpha, T0, nullptr); },
       MSM_BAD_PAUSE_POSITION, MSM_BAD_PAUSE_POSITION, ""},
      {"resume", [](Ctx& c) { return msmPlayerResume(c.pg, c.alpha, 12, {6, 0}); }, 0, 0, "speed=12 time={6,0}"},
      {"play status", [](Ctx& c) {
         MsmPlayStatus* st = nullptr;
         const int s = msmPlayerGetPlayStatus(c.pg, c.alpha, &st);
         if (s != 0) return s;
         // Reflects the play, the pause at {4,250} and the resume at speed 12 before it.
         EXPECT_STREQ(st->info, "alpha");
         EXPECT_EQ(st->currentState, MSM_STATE_PLAY);
         EXPECT_EQ(st->currentSpeed, 12);
         EXPECT_TRUE(same(st->pausePosition, {4, 250}));
         return msmPlayerPlayStatusFree(st);
       }, 0, 0, "info=\"alpha\" state=2"},
      {"title status: pids and type only on version 2", [](Ctx& c) {
         MsmTitle* t = nullptr;
         const int s = msmTitleGetStatus(c.pg, "movie", &t);
         if (s != 0) return s;
         EXPECT_STREQ(t->name, "movie");
         EXPECT_STREQ(t->format, "MPEG2");
         EXPECT_EQ(t->maxBitRate, 1500000);
         // Indexed by speed: index 11 is MSM_SPEED_NORMAL, logged as speed=11, with scale 1.
         EXPECT_EQ(t->speedScale[11], 1);
         EXPECT_EQ(t->speedScale[9], -1);
         EXPECT_EQ(t->speedScale[0], -10);
         // 468750 bytes times 8 is 3750000 bits; at 1500000 bit/s that is 2.5 s, so {2,
         // 500000000}.
         EXPECT_TRUE(same(t->totalPlayDuration, {2, 500000000}));
         EXPECT_TRUE(same(t->playableDuration, t->totalPlayDuration));
         EXPECT_EQ(t->titleType, MSM_TITLE_NORMAL);
         EXPECT_EQ(t->pidInfo.pidInfo_len, c.version == 2 ? 2u : 0u);
         EXPECT_EQ(t->videoPid, c.version == 2 ? 256 : -1);
         EXPECT_EQ(t->audioPid, c.version == 2 ? 257 : -1);
         if (c.version == 2 && t->pidInfo.pidInfo_len == 2) {
           EXPECT_STREQ(t->pidInfo.pidInfo_val[1].languages, "eng");
         }
         return msmTitleStatusFree(t);
       }, 0, 0, "name=\"movie\""},
      {"status of no such title", [](Ctx& c) {
         // Preset to a non-null address so the check shows that a failed status writes null.
         MsmTitle* t = reinterpret_cast<MsmTitle*>(&c);
         const int s = msmTitleGetStatus(c.pg, "nope", &t);
         EXPECT_EQ(t, nullptr);
         return s;
       }, MSM_NO_SUCH_FILE, MSM_NO_SUCH_FILE, ""},
      {"title list: the names after the start, and whether more follow", [](Ctx& c) {
         MsmTitleList* l = nullptr;
         // Of the titles movie and zoo, the first after "a" is movie; with a count of 1, zoo is
         // left over, so isMore is set. Version 1 lacks the procedure, so it fails with 1000 plus
         // RPC_PROCUNAVAIL.
         const int s = msmTitleList(c.pg, "a", 1, &l);
         if (s != 0) return s;
         EXPECT_EQ(l->val.val_len, 1u);
         if (l->val.val_len == 1) {
           EXPECT_STREQ(l->val.val_val[0], "movie");
         }
         EXPECT_TRUE(l->isMore);
         return msmTitleListFree(l);
       }, 0, 1000 + RPC_PROCUNAVAIL, "startName=\"a\" count=1"},
      {"delete", [](Ctx& c) { return msmPlayerDelete(c.pg, c.twin); }, 0, 0, ""},
      {"delete of a player that is gone", [](Ctx& c) { return msmPlayerDelete(c.pg, c.twin); },
       MSM_NO_SUCH_PLAYER, MSM_NO_SUCH_PLAYER, ""},
      {"get of a player that is gone sets null", [](Ctx& c) {
         // Preset so the check shows that the failed get writes null.
         MsmConnect* conn = reinterpret_cast<MsmConnect*>(&c);
         const int s = msmPlayerGetConnect(c.pg, c.twin, &conn);
         EXPECT_EQ(conn, nullptr);
         return s;
       }, MSM_NO_SUCH_PLAYER, MSM_NO_SUCH_PLAYER, ""},
  };
}

class EveryCall : public testing::TestWithParam<int> {};

TEST_P(EveryCall, AgainstTheStandIn) {
  const int version = GetParam();
  bed::StreamManager::Options o;
  o.versions = std::to_string(version);
  bed::StreamManager sm(o);
  sm.put_title("movie", std::string(468750, 'm'));  // 2.5 s at 1.5 Mbit/s
  sm.put_title("zoo", "z");
  Conn conn;
  // On failure, the status text is printed alongside the assertion.
  ASSERT_EQ(conn.status, 0) << msmErrorMsg(nullptr, conn.status);
  int in_use = 0;
  ASSERT_EQ(playgateGetVersion(conn.pg, &in_use), 0);
  ASSERT_EQ(in_use, version);

  Ctx ctx{conn.pg, version};
  for (const Case& c : every_call()) {
    SCOPED_TRACE(c.what);
    // Only log text written after this offset belongs to the current call.
    const size_t before = sm.log().size();
    const int expected = version == 2 ? c.status : c.status_1;
    EXPECT_EQ(c.call(ctx), expected);
    // A procedure the version lacks is refused by the RPC layer, unlogged.
    if (!c.log.empty() && expected < 1000) {
      const std::string lines = sm.log().substr(before);
      EXPECT_NE(lines.find(c.log), std::string::npos) << lines;
      // Every logged call carries the negotiated version and the AUTH_SYS flavour of the default
      // server.
      EXPECT_NE(lines.find("version=" + std::to_string(version) + " flavor=AUTH_SYS"), std::string::npos) << lines;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, EveryCall, testing::Values(2, 1));

TEST(Library, NullConnectionsAndResultAddresses) {
  MsmPlayer id{};
  // Preset to a non-null address; a null connection must still write null into it.
  MsmPlayerList* list = reinterpret_cast<MsmPlayerList*>(&id);
  EXPECT_EQ(msmPlayerList(nullptr, &list), MSM_BADARG);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(msmPlayerDelete(nullptr, id), MSM_BADARG);
  EXPECT_EQ(msmPlayerLookup(nullptr, "a", T0, 0, &id), MSM_BADARG);
  EXPECT_EQ(msmPlayerPause(nullptr, id, T0, nullptr), MSM_BADARG);
  EXPECT_EQ(msmTitleList(nullptr, "", 1, nullptr), MSM_BADARG);
  int version = 0;
  EXPECT_EQ(playgateGetVersion(nullptr, &version), MSM_BADARG);
  MsmTime t{};
  EXPECT_EQ(playgateGetTimeout(nullptr, &t), MSM_BADARG);
  EXPECT_EQ(playgateSetTimeout(nullptr, t), MSM_BADARG);
  // Closing and freeing null are no-ops that return 0, unlike the other calls, which return
  // MSM_BADARG.
  EXPECT_EQ(playgateClose(nullptr), 0);
  EXPECT_EQ(playgateOpen("127.0.0.1", nullptr), MSM_BADARG);
  EXPECT_EQ(msmPlayerListFree(nullptr), 0);

  bed::StreamManager sm;
  Conn conn;
  ASSERT_EQ(conn.status, 0);
  // A null result address is refused on a live connection too, before anything is sent.
  EXPECT_EQ(msmPlayerLookup(conn.pg, "a", T0, 1, nullptr), MSM_BADARG);
  EXPECT_EQ(msmPlayerGetAccess(conn.pg, id, nullptr), MSM_BADARG);
  EXPECT_EQ(playgateGetVersion(conn.pg, nullptr), MSM_BADARG);
  // Nothing of these reached the stand-in but the opening's two questions.
  EXPECT_EQ(sm.log().find("msm_player"), std::string::npos) << sm.log();
}

TEST(Library, StatusTexts) {
  struct Row {
    int status;
    const char* text;
  };
  // Numbers with no text of their own, including 59, negatives, 999 and the lowest int, map to
  // "FAILED". The lowest int is written as -2147483647 - 1 because 2147483648 does not fit in an
  // int.
  const Row rows[] = {{0, "SUCCESS"}, {1, "FAILED"}, {21, "KERBEROS UNSUPPORTED"}, {49, "TOC CAN'T MAP"},
                      {58, "UNKNOWN USER"}, {59, "FAILED"}, {-1, "FAILED"}, {999, "FAILED"},
                      {-2147483647 - 1, "FAILED"}};
  for (const Row& r : rows) EXPECT_STREQ(msmErrorMsg(nullptr, r.status), r.text) << r.status;
}

TEST(Library, TimeOutIsReadAndSetInMicroseconds) {
  bed::StreamManager sm;
  Conn conn;
  ASSERT_EQ(conn.status, 0);
  MsmTime t{};
  ASSERT_EQ(playgateGetTimeout(conn.pg, &t), 0);
  // The default time-out is 25 s.
  EXPECT_TRUE(same(t, {25, 0}));
  ASSERT_EQ(playgateSetTimeout(conn.pg, {1, 999999}), 0);
  ASSERT_EQ(playgateGetTimeout(conn.pg, &t), 0);
  // Set in microseconds: 999999 ns truncates to 999 µs, which reads back as 999000 ns.
  EXPECT_TRUE(same(t, {1, 999000}));
  // A negative time-out is refused.
  EXPECT_EQ(playgateSetTimeout(conn.pg, {-1, 0}), MSM_FAILED);
}

// The version 1 lookup walks the player list; the first match in the
// server's order wins, and a refusal never creates.
TEST(VersionOne, LookupByNameThroughTheList) {
  bed::StreamManager::Options o;
  o.versions = "1";
  bed::StreamManager sm(o);
  Conn conn;
  ASSERT_EQ(conn.status, 0);
  MsmPlayer first{}, second{}, found{};
  ASSERT_EQ(msmPlayerCreate(conn.pg, "same", T0, &first), 0);
  ASSERT_EQ(msmPlayerCreate(conn.pg, "same", T0, &second), 0);
  ASSERT_NE(hex(first), hex(second));
  // Two players share the name; the lookup returns the one listed first, the one made first.
  ASSERT_EQ(msmPlayerLookup(conn.pg, "same", T0, MSM_LOOKUP_FIND, &found), 0);
  EXPECT_EQ(hex(found), hex(first));

  const size_t before = sm.log().size();
  EXPECT_EQ(msmPlayerLookup(conn.pg, "same", T0, MSM_LOOKUP_CREATE_EXCLUSIVE, &found), MSM_PLAYER_ACTIVE);
  EXPECT_EQ(msmPlayerLookup(conn.pg, "other", T0, MSM_LOOKUP_FIND, &found), MSM_NO_SUCH_PLAYER);
  // Neither the refused exclusive create nor the failed find sent a create.
  EXPECT_EQ(sm.log().find("msm_player_create", before), std::string::npos);
  // A null name is the empty name.
  EXPECT_EQ(msmPlayerLookup(conn.pg, nullptr, T0, MSM_LOOKUP_FIND_OR_CREATE, &found), 0);
  EXPECT_NE(sm.log().find("msm_player_create name=\"\"", before), std::string::npos);
}

// Opening asks procedure 1 on version 2; a server of version 1 only answers
// with a version mismatch, and the second question goes to version 1.
TEST(Versions, Negotiation) {
  struct Row {
    const char* versions;
    int status;
    int version;
    int questions;  // procedure 1 calls the stand-in logs
  };
  // questions counts only the procedure 1 calls the server logged. A version 2 server logs both of
  // the opening's questions; a version 1 server logs only the one asked at version 1. Offers
  // without a usable version fail with a version mismatch and log none.
  const Row rows[] = {{"2,1", 0, 2, 2}, {"2", 0, 2, 2}, {"1", 0, 1, 1},
                      {"3", 1000 + RPC_PROGVERSMISMATCH, 0, 0}, {"0", 1000 + RPC_PROGVERSMISMATCH, 0, 0},
                      {"3,1", 1000 + RPC_PROGVERSMISMATCH, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.versions);
    bed::StreamManager::Options o;
    o.versions = r.versions;
    bed::StreamManager sm(o);
    // Preset to a non-null address so a failed open is seen to write null.
    _Playgate* pg = reinterpret_cast<_Playgate*>(&sm);
    EXPECT_EQ(playgateOpen("127.0.0.1", &pg), r.status);
    int version = 0;
    if (r.status == 0) {
      EXPECT_EQ(playgateGetVersion(pg, &version), 0);
      EXPECT_EQ(version, r.version);
    } else {
      EXPECT_EQ(pg, nullptr);
    }
    playgateClose(pg);
    const std::string log = sm.log();
    int questions = 0;
    // Each search starts one byte past the last match, so every occurrence is counted once.
    for (size_t at = log.find("msm_server_authtype"); at != std::string::npos;
         at = log.find("msm_server_authtype", at + 1))
      ++questions;
    EXPECT_EQ(questions, r.questions) << log;
  }
}

// The credentials follow the server's answer; DES cannot be had here (no key
// of ours) and fails as designed, with no weaker credentials instead.
TEST(Credentials, TheFlavourTheServerAsksFor) {
  struct Row {
    const char* auth;
    int status;
    const char* flavor;  // of a call after opening; null when the open fails
  };
  // An unknown flavour number such as 9 ends in AUTH_NONE; Kerberos and DES fail the open.
  const Row rows[] = {{"none", 0, "flavor=AUTH_NONE"},
                      {"sys", 0, "flavor=AUTH_SYS"},
                      {"9", 0, "flavor=AUTH_NONE"},
                      {"kerberos", MSM_KERBEROS_UNSUPPORTED, nullptr},
                      {"des", MSM_DES_AUTH_FAILED, nullptr}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.auth);
    bed::StreamManager::Options o;
    o.auth = r.auth;
    bed::StreamManager sm(o);
    _Playgate* pg = nullptr;
    const int status = playgateOpen("127.0.0.1", &pg);
    // DES may fail at finding the network name or at authentication itself; either is accepted.
    if (r.status == MSM_DES_AUTH_FAILED)
      EXPECT_TRUE(status == MSM_NO_NETNAME || status == MSM_DES_AUTH_FAILED) << status;
    else
      EXPECT_EQ(status, r.status);
    if (!r.flavor) {
      EXPECT_EQ(pg, nullptr);
      // For a failed open, msmErrorMsg with a null connection gives the same text as
      // msmReturnNames at that status.
      EXPECT_STREQ(msmErrorMsg(pg, r.status), msmReturnNames[r.status]);
      continue;
    }
    MsmPlayerList* list = nullptr;
    // A call after the open shows, in its log line, the flavour that was negotiated.
    EXPECT_EQ(msmPlayerList(pg, &list), 0);
    msmPlayerListFree(list);
    EXPECT_TRUE(sm.wait_log(std::string("msm_player_list -> status=0 players=0 version=2 ") + r.flavor))
        << sm.log();
    playgateClose(pg);
  }
}

}  // namespace
