// The record copies between the interface and the stream manager's library,
// with values the stand-in never sends: unknown kinds and states, flags in
// higher bytes, access operations both ways, and library records that point
// into texts their holder keeps.
#include "records.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// A variable time with these seconds and nanoseconds.
Playgate::TimeU var_time(CORBA::Long sec, CORBA::Long nsec) {
  Playgate::TimeU t;
  t.var(Playgate::Time{sec, nsec});
  return t;
}

TEST(PlaygateRecords, AccessListsBothWays) {
  MSMPlayer::AccessRightSeq in;
  in.length(3);
  const char* names[] = {"", "bob", "a much longer name than fits a small string"};
  for (CORBA::ULong k = 0; k < 3; ++k) {
    in[k].name = names[k];
    // Access values are 1 to 3. Entry 1 removes and the others add.
    in[k].access = static_cast<CORBA::Short>(k + 1);
    in[k].op = k == 1 ? MSMPlayer::ACCESSOP_REMOVE : MSMPlayer::ACCESSOP_ADD;
  }
  // out keeps the library list together with the texts its records point to, so out.list is only
  // read while out lives.
  records::AccessListOut out;
  records::access_to_library(in, out);
  ASSERT_EQ(out.list.MsmAccessList_len, 3u);
  for (CORBA::ULong k = 0; k < 3; ++k) {
    EXPECT_STREQ(out.list.MsmAccessList_val[k].name, names[k]);
    EXPECT_EQ(out.list.MsmAccessList_val[k].access, static_cast<int>(k + 1));
    // In the library record, REMOVE is op 1 and ADD is op 0.
    EXPECT_EQ(out.list.MsmAccessList_val[k].op, k == 1 ? 1 : 0);
  }

  char name[] = "x";
  // 0x10002 checks the truncation, nullptr checks a missing name, and op 5 (neither 0 nor 1) comes
  // back as REMOVE, like any nonzero op.
  MsmAccessRight lib[2] = {{name, 0x10002, 0}, {nullptr, 7, 5}};
  MsmAccessList list{2, lib};
  MSMPlayer::AccessRightSeq_var back = records::access_from_library(list);
  ASSERT_EQ(back->length(), 2u);
  EXPECT_EQ(back[0].access, 2);  // the low 16 bits
  EXPECT_EQ(back[0].op, MSMPlayer::ACCESSOP_ADD);
  EXPECT_STREQ(back[1].name.in(), "");
  EXPECT_EQ(back[1].op, MSMPlayer::ACCESSOP_REMOVE);
}

TEST(PlaygateRecords, PlaylistItemsBothWays) {
  MSMPlayer::Playlist in;
  in.modstamp = var_time(1, 2);
  in.isLoop = true;
  in.editStartPosition = var_time(3, 4);
  in.editDuration = var_time(5, 6);
  in.listStartPosition = var_time(7, 8);
  in.listDuration = var_time(9, 10);
  in.items.length(3);
  // k takes only 0 and 2, so items 0 and 2 are titles; item 1 becomes dead air below.
  for (CORBA::ULong k = 0; k < 3; k += 2) {
    MSMPlayer::TitleItem t;
    t.titleName = k ? "second" : "first";
    t.itemDuration = t.startOffset = t.playDuration = t.joinInDuration = var_time(static_cast<CORBA::Long>(k), 0);
    t.isTimeLocked = k == 0;
    t.playClosestSpeed = k != 0;
    t.maxBitRate = 42;
    t.videoPid = -1;
    t.audioPid = 0x101;
    in.items[k].titleItem(t);
  }
  in.items[1].deadAirItem(MSMPlayer::DeadAirItem{var_time(11, 0), var_time(12, 0)});

  records::PlaylistOut out;
  // Start with the item count, convert one index per call, then let finish copy the playlist's own
  // fields.
  records::start_playlist(out, in.items.length());
  for (CORBA::ULong k = 0; k < in.items.length(); ++k) records::item_to_library(in.items[k], k, out);
  records::finish_playlist(in, out);
  const MsmPlaylist& l = out.list;
  EXPECT_EQ(l.modstamp.nsec, 2);
  EXPECT_EQ(l.isLoop, 1);
  EXPECT_EQ(l.listDuration.sec, 9);
  ASSERT_EQ(l.items.items_len, 3u);
  EXPECT_STREQ(l.items.items_val[0].MsmItem_u.titleItem.titleName, "first");
  EXPECT_STREQ(l.items.items_val[2].MsmItem_u.titleItem.titleName, "second");
  EXPECT_EQ(l.items.items_val[1].type, MSM_ITEM_DEAD_AIR);
  EXPECT_EQ(l.items.items_val[1].MsmItem_u.deadAirItem.joinInDuration.sec, 12);
  EXPECT_EQ(l.items.items_val[2].MsmItem_u.titleItem.playClosestSpeed, 1);
  EXPECT_EQ(l.items.items_val[0].MsmItem_u.titleItem.videoPid, -1);

  // Back, with an item kind the interface cannot name and flags in a higher byte.
  MsmPlaylist lib = l;
  // The items are copied so the changes below leave out's array alone. Their titleName pointers
  // still point into out, which is alive for the whole test.
  std::vector<MsmItem> items(l.items.items_val, l.items.items_val + 3);
  // Kind 5 has no name in the interface and comes back as ITEM_DEADAIR.
  items[1].type = 5;
  // Only the lowest byte of a flag counts: 0x100 reads false here, and isLoop 0x201 reads true.
  items[0].MsmItem_u.titleItem.isTimeLocked = 0x100;
  lib.items.items_val = items.data();
  lib.isLoop = 0x201;
  MSMPlayer::Playlist_var back = records::playlist_from_library(lib);
  EXPECT_TRUE(back->isLoop);
  ASSERT_EQ(back->items.length(), 3u);
  EXPECT_EQ(back->items[1]._d(), MSMPlayer::ITEM_DEADAIR);
  EXPECT_FALSE(back->items[0].titleItem().isTimeLocked);
  EXPECT_STREQ(back->items[2].titleItem().titleName.in(), "second");
  EXPECT_EQ(back->items[2].titleItem().audioPid, 0x101);
  EXPECT_EQ(back->editStartPosition.var().sec, 3);
}

TEST(PlaygateRecords, StatesKindsAndTitles) {
  // The last two rows hold values past the ones the first rows use (7, 16, 4) and -1. Each of them
  // expects PLAY, FORWARD and NONE.
  struct Case {
    int state, speed, persistence;
    MSMPlayer::PlayState want_state;
    Playgate::Speed want_speed;
    MSMPlayer::PersistenceType want_persistence;
  } cases[] = {{0, 0, 0, MSMPlayer::PLAYSTATE_STOP, Playgate::SPEED_SCENE_REVERSE, MSMPlayer::PERSIST_NONE},
               {1, 15, 3, MSMPlayer::PLAYSTATE_WAIT, Playgate::SPEED_SCENE_FORWARD, MSMPlayer::PERSIST_PLAYCURDATE},
               {7, 16, 4, MSMPlayer::PLAYSTATE_PLAY, Playgate::SPEED_FORWARD, MSMPlayer::PERSIST_NONE},
               {-1, -1, -1, MSMPlayer::PLAYSTATE_PLAY, Playgate::SPEED_FORWARD, MSMPlayer::PERSIST_NONE}};
  for (const Case& c : cases) {
    char info[] = "news";
    // Whatever the state, the record's two time pairs must come back as the MINTIME and CURRENT
    // constants checked below.
    MsmPlayStatus s{info, 0, {0, 1}, c.state, c.speed, {-2, -2}, {4, 0}};
    MSMPlayer::PlayStatus_var got = records::play_status_from_library(s);
    EXPECT_EQ(got->currentState, c.want_state) << c.state;
    EXPECT_EQ(got->currentSpeed, c.want_speed) << c.speed;
    EXPECT_EQ(got->pausePosition.consts(), Playgate::TIME_MINTIME);
    EXPECT_EQ(got->currentDate.consts(), Playgate::TIME_CURRENT);
    MsmPersistence p{c.persistence, {0, 0}};
    EXPECT_EQ(records::persistence_from_library(p).type, c.want_persistence) << c.persistence;
  }
  EXPECT_STREQ(records::persistence_name(2), "PLAYPOSITION");
  // A persistence value with no name gives UNKNOWN.
  EXPECT_STREQ(records::persistence_name(4), "UNKNOWN");

  MsmTitle t{};
  char name[] = "movie", format[] = "MPEG2", type[] = "video", languages[] = "";
  t.name = name;
  t.format = format;
  // Each entry is read as a signed low 16 bits. For k = 0, 0x10000 - 10 gives 0xfff6, which is
  // -10; for k = 15 it gives 5.
  for (int k = 0; k < 16; ++k) t.speedScale[k] = 0x10000 + k - 10;
  MsmPidInfo pid{0x100, type, languages};
  t.pidInfo.pidInfo_len = 1;
  t.pidInfo.pidInfo_val = &pid;
  // 360000 seconds comes back as the PLAYTHRU constant, not as a variable time.
  t.totalPlayDuration = {360000, 0};
  // Title type 2 maps to TITLE_NORMAL and 1 to TITLE_PLAYTHRU.
  t.titleType = 2;
  Playgate::Title_var got = records::title_from_library(t);
  EXPECT_EQ(got->speedScale[0], -10);
  EXPECT_EQ(got->speedScale[15], 5);
  EXPECT_EQ(got->totalPlayDuration.consts(), Playgate::TIME_PLAYTHRU);
  EXPECT_EQ(got->titleType, Playgate::TITLE_NORMAL);
  EXPECT_EQ(got->pidInfo[0].pid, 0x100);
  t.titleType = 1;
  got = records::title_from_library(t);
  EXPECT_EQ(got->titleType, Playgate::TITLE_PLAYTHRU);
}

}  // namespace
