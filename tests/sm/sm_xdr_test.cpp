// The stream-manager protocol's encodings of both versions, byte for byte,
// and the replies its XDR routines refuse.
#include "msm_prot.h"
#include "xdr_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using bed::Bytes;
using bed::cat;
using bed::decode;
using bed::encode;
using bed::u32;

// Twelve bytes with a zero inside and high bytes.
Bytes id_bytes() { return {'P', 0, 0, 0, 1, 0, 0x80, 0xC1, 0xE3, 0xF9, 0xFF, 0xFF}; }

TEST(MsmXdr, ScalarsAndIds) {
  MsmTime t{2147483647, -1};
  // Each MsmTime field is a big-endian 32-bit word, so 2147483647 encodes as 7FFFFFFF and -1 as
  // all ones.
  EXPECT_EQ(encode(xdr_MsmTime, &t), (Bytes{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // An id is its twelve bytes, no count, no padding.
  msm_player_pause_2_argument pause{};
  const Bytes id = id_bytes();
  // The player id is a fixed twelve-byte array, so exactly twelve bytes are copied, including the
  // embedded zero.
  std::memcpy(pause.player, id.data(), 12);
  pause.position = {1, 2};
  // The expected wire is the id's twelve bytes followed by position's two words, with no length
  // prefix in front of the id.
  EXPECT_EQ(encode(xdr_msm_player_pause_2_argument, &pause), cat({id, u32(1), u32(2)}));
  // A short is four bytes, sign-extended.
  MsmPidInfo pid{};
  // An empty string encodes as a count of zero with no padding, so each of the two strings adds
  // only one zero word.
  char empty[] = "";
  pid.pid = -1;
  pid.type = empty;
  pid.languages = empty;
  EXPECT_EQ(encode(xdr_MsmPidInfo, &pid), cat({u32(0xFFFFFFFF), u32(0), u32(0)}));
}

TEST(MsmXdr, ARefusalIsItsStatusAloneAndEmptyListsACountOfZero) {
  MsmTitleReturn refused{};
  refused.status = 39;
  // A non-zero status selects no union arm, so the reply is the single status word.
  EXPECT_EQ(encode(xdr_MsmTitleReturn, &refused), u32(39));
  MsmPlayerListReturn players{};
  // The decode returns the number of bytes it consumed: with status 7 it stops after four bytes
  // and leaves the trailing word unread.
  ASSERT_EQ(decode(xdr_MsmPlayerListReturn, cat({u32(7), u32(0xAABBCCDD)}), &players), 4);
  EXPECT_EQ(players.status, 7);

  MsmPlayerListReturn none{};
  // A zero status with an empty list still writes its count, which gives two zero words.
  EXPECT_EQ(encode(xdr_MsmPlayerListReturn, &none), cat({u32(0), u32(0)}));
  MsmTitleList titles{};
  EXPECT_EQ(encode(xdr_MsmTitleList, &titles), cat({u32(0), u32(0)}));
  MsmAccessList acl{};
  EXPECT_EQ(encode(xdr_MsmAccessList, &acl), u32(0));
}

TEST(MsmXdr, PlayerListIsACountAndTwelveBytesEach) {
  const Bytes id = id_bytes();
  const Bytes wire = cat({u32(0), u32(2), id, id});
  MsmPlayerListReturn r{};
  // 4 (status) + 4 (count) + 2 × 12 (ids) = 32 bytes consumed.
  ASSERT_EQ(decode(xdr_MsmPlayerListReturn, wire, &r), 32);
  ASSERT_EQ(r.MsmPlayerListReturn_u.list.MsmPlayerList_len, 2u);
  EXPECT_EQ(Bytes(r.MsmPlayerListReturn_u.list.MsmPlayerList_val[1],
                  r.MsmPlayerListReturn_u.list.MsmPlayerList_val[1] + 12), id);
  // The decode allocated the list array, and xdr_free releases it.
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_MsmPlayerListReturn), reinterpret_cast<char*>(&r));
}

// The same title item in both versions: version 1 lacks the two pids.
TEST(MsmXdr, TitleItemsOfBothVersions) {
  char name[] = "ab";
  MsmItem item{};
  item.type = MSM_ITEM_TITLE;
  MsmTitleItem& t = item.MsmItem_u.titleItem;
  t.titleName = name;
  t.itemDuration = {1, 0};
  t.startOffset = {0, 5};
  t.playDuration = {2, 0};
  t.joinInDuration = {0, 0};
  t.isTimeLocked = TRUE;
  t.playClosestSpeed = FALSE;
  t.maxBitRate = 300;
  t.videoPid = 256;
  t.audioPid = -1;
  // Discriminant 0 selects the title arm, then "ab" with length 2 padded to four bytes, the four
  // times as sec/usec pairs, the two booleans as 1 and 0, and 300.
  const Bytes common = cat({u32(0), u32(2), {'a', 'b', 0, 0}, u32(1), u32(0), u32(0), u32(5), u32(2),
                            u32(0), u32(0), u32(0), u32(1), u32(0), u32(300)});
  // Version 2 appends videoPid 256 and audioPid -1 as FFFFFFFF.
  EXPECT_EQ(encode(xdr_MsmItem, &item), cat({common, u32(256), u32(0xFFFFFFFF)}));

  MsmItem_1 old{};
  old.type = MSM_ITEM_TITLE;
  MsmTitleItem_1& u = old.MsmItem_1_u.titleItem;
  u.titleName = name;
  u.itemDuration = t.itemDuration;
  u.startOffset = t.startOffset;
  u.playDuration = t.playDuration;
  u.joinInDuration = t.joinInDuration;
  u.isTimeLocked = TRUE;
  u.playClosestSpeed = FALSE;
  u.maxBitRate = 300;
  // The version 1 item writes exactly the shared prefix and nothing after it.
  EXPECT_EQ(encode(xdr_MsmItem_1, &old), common);

  MsmItem dead{};
  dead.type = MSM_ITEM_DEAD_AIR;
  dead.MsmItem_u.deadAirItem = {{3, 0}, {0, 1}};
  // Dead air is discriminant 1, followed by its two time pairs.
  EXPECT_EQ(encode(xdr_MsmItem, &dead), cat({u32(1), u32(3), u32(0), u32(0), u32(1)}));
  dead.type = 7;  // no such arm
  bool ok = true;
  // Encoding an unknown discriminant fails, and that failure is reported through ok.
  encode(xdr_MsmItem, &dead, &ok);
  EXPECT_FALSE(ok);
}

// Sixteen speed-scale units either way: 32-bit values on version 2, 16-bit
// ones on version 1, -1 staying -1.
TEST(MsmXdr, TitlesOfBothVersions) {
  Bytes scale;
  // i - 10 runs from -10 to 5; word 9 is -1 (FFFFFFFF) and word 15 is 5.
  for (int i = 0; i < 16; ++i) scale = cat({scale, u32(static_cast<unsigned>(i - 10))});
  // Status 0, then "m" padded to four bytes, sixteen scale words, three plain words, and the
  // four-byte "MPG2" string with no padding.
  const Bytes head = cat({u32(0), u32(1), {'m', 0, 0, 0}, scale, u32(1500000), u32(2), u32(500000000),
                          u32(4), {'M', 'P', 'G', '2'}});
  MsmTitleReturn_1 old{};
  // Version 1 consumes exactly the head and reads each scale word as a 16-bit value, which keeps
  // -1 as -1.
  ASSERT_EQ(decode(xdr_MsmTitleReturn_1, head, &old), static_cast<int>(head.size()));
  EXPECT_EQ(old.MsmTitleReturn_1_u.title.speedScale[9], -1);
  EXPECT_EQ(old.MsmTitleReturn_1_u.title.speedScale[15], 5);
  EXPECT_STREQ(old.MsmTitleReturn_1_u.title.format, "MPG2");
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_MsmTitleReturn_1), reinterpret_cast<char*>(&old));

  // This appends one pid entry (256, "video" padded to eight bytes, empty languages), then 256,
  // -1, 1 and the pair 2, 0, which the checks below read as audioPid, titleType and
  // playableDuration.
  const Bytes full = cat({head, u32(1), u32(0x100), u32(5), {'v', 'i', 'd', 'e', 'o', 0, 0, 0}, u32(0),
                          u32(0x100), u32(0xFFFFFFFF), u32(1), u32(2), u32(0)});
  MsmTitleReturn now{};
  ASSERT_EQ(decode(xdr_MsmTitleReturn, full, &now), static_cast<int>(full.size()));
  const MsmTitle& t = now.MsmTitleReturn_u.title;
  EXPECT_EQ(t.speedScale[0], -10);
  EXPECT_EQ(t.pidInfo.pidInfo_len, 1u);
  EXPECT_STREQ(t.pidInfo.pidInfo_val[0].type, "video");
  EXPECT_EQ(t.audioPid, -1);
  EXPECT_EQ(t.titleType, MSM_TITLE_PLAYTHRU);
  EXPECT_EQ(t.playableDuration.sec, 2);
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_MsmTitleReturn), reinterpret_cast<char*>(&now));
}

// What a hostile or broken peer may send is refused while decoding.
TEST(MsmXdr, RefusedReplies) {
  const Bytes status = cat({u32(0), u32(0), u32(0), u32(0), u32(0), u32(2), u32(11), u32(0), u32(0),
                            u32(0), u32(0)});
  struct Row {
    const char* what;
    Bytes wire;
    bool ok;
  };
  // The info bytes are padded to a multiple of four: 129 bytes take 132 bytes on the wire, while
  // 128 take exactly 128.
  auto info = [&](unsigned n) { return cat({u32(0), u32(n), Bytes((n + 3) / 4 * 4, 'i'), status}); };
  const Row rows[] = {
      {"info of 128 bytes", info(128), true},
      {"info of 129 bytes", info(129), false},
      {"a short message", Bytes{0, 0, 0, 0, 0, 0}, false},
  };
  for (const Row& r : rows) {
    MsmPlayStatusReturn st{};
    // A refused decode returns a negative count; xdr_free still runs so that anything partly
    // allocated is released.
    EXPECT_EQ(decode(xdr_MsmPlayStatusReturn, r.wire, &st) >= 0, r.ok) << r.what;
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_MsmPlayStatusReturn), reinterpret_cast<char*>(&st));
  }
  // Counts beyond every bound: refused before anything is allocated for them.
  MsmPlayerListReturn players{};
  EXPECT_EQ(decode(xdr_MsmPlayerListReturn, cat({u32(0), u32(0xFFFFFFFF)}), &players), -1);
  MsmTitleListReturn titles{};
  EXPECT_EQ(decode(xdr_MsmTitleListReturn, cat({u32(0), u32(0), u32(100001)}), &titles), -1);
  MsmConnectReturn conn{};
  EXPECT_EQ(decode(xdr_MsmConnectReturn, cat({u32(0), u32(0x7FFFFFFF)}), &conn), -1);
  // A playlist item of no known kind.
  MsmPlaylistReturn pl{};
  Bytes head = u32(0);
  for (int i = 0; i < 7; ++i) head = cat({head, u32(0)});
  // Status 0 and seven zero words, then a list count of 1 and an item discriminant of 7, which
  // matches no arm.
  EXPECT_EQ(decode(xdr_MsmPlaylistReturn, cat({head, u32(1), u32(7)}), &pl), -1);
}

}  // namespace
