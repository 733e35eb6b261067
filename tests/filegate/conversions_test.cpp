// The rules between the gateway's interface records and the content
// manager's records, called directly.
#include "cm_enum.h"
#include "conversions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds a size union set to its var branch, holding the two 32-bit halves as given.
vfs_CMSize var_size(CORBA::Long high, CORBA::Long low) {
  vfs_VAR_CMSize v;
  v.high = high;
  v.low = low;
  vfs_CMSize s;
  s.var(v);
  return s;
}

// Builds a time union set to its constant branch.
vfs_CMTime constant_time(vfs_CONSTANTS c) {
  vfs_CMTime t;
  t.constant(c);
  return t;
}

// The low word counts as unsigned and the high word as signed: {0, -1} is 4294967295, {-1, -1} is
// -1, and {2, 5} is 2 * 2^32 + 5 = 8589934597. Converting back must give the same halves, and a
// size always comes back on the var branch.
TEST(Conversions, SixtyFourBitCountsJoinAndSplitWithAnUnsignedLowWord) {
  struct Case {
    CORBA::Long high, low;
    int64_t value;
  } cases[] = {{0, -1, 4294967295LL}, {1, 0, 4294967296LL}, {0, 0, 0},
               {-1, -1, -1},          {0x7FFFFFFF, -1, INT64_MAX},
               {2, 5, 2 * 4294967296LL + 5}};
  for (const Case& c : cases) {
    vfs_CMOffset off;
    off.high = c.high;
    off.low = c.low;
    EXPECT_EQ(get_CMOffset(off), c.value);
    EXPECT_EQ(get_CMSize(var_size(c.high, c.low)), c.value);
    vfs_CMOffset back = get_vfs_CMOffset(c.value);
    EXPECT_EQ(back.high, c.high);
    EXPECT_EQ(back.low, c.low);
    vfs_CMSize size = get_vfs_CMSize(c.value);
    ASSERT_EQ(size._d(), vfs_DISC_VAR);
    EXPECT_EQ(size.var().high, c.high);
    EXPECT_EQ(size.var().low, c.low);
  }
}

// Any constant in a size, including the two time constants, becomes 0.
TEST(Conversions, ASizeConstantReachesTheContentManagerAsTheDefaultSize) {
  for (vfs_CONSTANTS c : {vfs_CMPLAYSIZE_DEFAULT, vfs_CMTIME_ZERO, vfs_CMTIME_MAXTIME}) {
    vfs_CMSize s;
    s.constant(c);
    EXPECT_EQ(get_CMSize(s), 0);
  }
}

// ZERO and CURRENT both come out as 0 s 0 ns, MAXTIME as 2147483647 s and 999999999 ns, and a size
// constant placed in a time as 0, 0. A time converted back always takes the var branch.
TEST(Conversions, TimeConstantsBecomeTheContentManagersTimes) {
  struct Case {
    vfs_CONSTANTS c;
    int sec, nsec;
  } cases[] = {{vfs_CMTIME_ZERO, 0, 0},
               {vfs_CMTIME_MAXTIME, 2147483647, 999999999},
               {vfs_CMTIME_CURRENT, 0, 0},
               {vfs_CMPLAYSIZE_DEFAULT, 0, 0}};
  for (const Case& c : cases) {
    CMTime t = get_CMTime(constant_time(c.c));
    EXPECT_EQ(t.sec, c.sec) << c.c;
    EXPECT_EQ(t.nsec, c.nsec) << c.c;
  }
  vfs_VAR_CMTime v;
  v.sec = 12;
  v.nsec = 345;
  vfs_CMTime var;
  var.var(v);
  CMTime t = get_CMTime(var);
  EXPECT_EQ(t.sec, 12);
  EXPECT_EQ(t.nsec, 345);
  vfs_CMTime back = get_vfs_CMTime(CMTime{7, 8});
  ASSERT_EQ(back._d(), vfs_DISC_VAR);
  EXPECT_EQ(back.var().sec, 7);
  EXPECT_EQ(back.var().nsec, 8);
}

// Both directions keep only the low seven bits: 128 becomes 0, while -1 and 0x1FF, which have all
// of those bits set, become 127.
TEST(Conversions, OnlyTheSevenFlagBitsCross) {
  struct Case {
    int in, out;
  } cases[] = {{127, 127}, {128, 0}, {25, 25}, {88, 88}, {-1, 127}, {0x1FF, 127}};
  for (const Case& c : cases) {
    EXPECT_EQ(get_CMFlags(static_cast<CORBA::Short>(c.in)), c.out) << c.in;
    EXPECT_EQ(get_vfs_CMFlags(c.in), c.out) << c.in;
  }
}

TEST(Conversions, FileTypesStatusesAndAccessOperations) {
  EXPECT_EQ(get_CMFileType(vfs_CMFILETYPE_1), CMFILETYPE_1);
  EXPECT_EQ(get_CMFileType(vfs_CMFILETYPE_2), CMFILETYPE_2);
  EXPECT_EQ(get_vfs_CMFileType(2), vfs_CMFILETYPE_2);
  // Only 2 maps to the second file type; 0, 1, 3 and -1 all fall to the first.
  for (int t : {0, 1, 3, -1}) EXPECT_EQ(get_vfs_CMFileType(t), vfs_CMFILETYPE_1) << t;

  for (int k = 0; k <= 24; ++k) {
    EXPECT_EQ(static_cast<int>(get_vfs_CMStatus(k)), k);
    EXPECT_EQ(get_CMStatus(static_cast<vfs_CMStatus>(k)), k);
  }
  // Statuses 0 to 24 pass through unchanged; anything outside that range becomes FAILED.
  for (int s : {25, 999, 1005, -1}) EXPECT_EQ(get_vfs_CMStatus(s), vfs_CMSTATUS_FAILED) << s;

  EXPECT_EQ(get_CMAccessOp(vfs_CMACCESSOP_ADD), CMACCESSOP_ADD);
  EXPECT_EQ(get_CMAccessOp(vfs_CMACCESSOP_REMOVE), CMACCESSOP_REMOVE);
  EXPECT_EQ(get_vfs_CMAccessOp(0), vfs_CMACCESSOP_ADD);
  // Only 0 is ADD; any other number is REMOVE.
  for (int op : {1, 2, -1}) EXPECT_EQ(get_vfs_CMAccessOp(op), vfs_CMACCESSOP_REMOVE) << op;
}

TEST(Conversions, AnAccessOperationFromThePeerIsTakenAsTheIntItCarries) {
  struct Case {
    int wire;
    vfs_CMAccessOp op;
  } cases[] = {{0, vfs_CMACCESSOP_ADD}, {1, vfs_CMACCESSOP_REMOVE}, {7, vfs_CMACCESSOP_REMOVE},
               {-1, vfs_CMACCESSOP_REMOVE}, {0x7FFFFFFF, vfs_CMACCESSOP_REMOVE}};
  for (const Case& c : cases) {
    ACL entry{const_cast<char*>("ann"), 1, CMACCESSOP_ADD};
    // Stores a raw int in the enum field, so values such as 7 or -1 that name no operation still
    // reach to_vfs, which turns each of them into REMOVE.
    cm_enum_set(entry.operation, c.wire);  // as XDR decodes any four bytes
    vfs_CMACL a = to_vfs(CMACL{1, &entry});
    ASSERT_EQ(a.val.length(), 1u);
    EXPECT_EQ(a.val[0].operation, c.op) << c.wire;
  }
}

TEST(Conversions, SessionHandlesKeepAllThirtyBytes) {
  vfs_CMSessionHandle idl;
  // Every third byte is zero, so the copy has to go by the fixed length of 30 and not stop at the
  // first zero.
  for (int i = 0; i < 30; ++i) idl.handle[i] = static_cast<CORBA::Char>(i % 3 == 0 ? 0 : 'a' + i);
  CMSessionHandle cm;
  copy_handle(idl, cm);
  EXPECT_EQ(std::memcmp(cm, idl.handle, 30), 0);
  vfs_CMSessionHandle back;
  // Prefilled with 'x' so that any byte the copy misses shows up in the compare.
  std::memset(back.handle, 'x', 30);
  copy_handle(cm, back);
  EXPECT_EQ(std::memcmp(back.handle, idl.handle, 30), 0);
}

TEST(Conversions, AHandleIsPrintedUpToItsFirstZeroAndNoFurtherThanThirtyBytes) {
  vfs_CMSessionHandle h;
  std::memset(h.handle, 'h', 30);
  // Thirty bytes with no zero among them print in full; no terminator is needed.
  EXPECT_EQ(handle_text(h), std::string(30, 'h'));
  h.handle[4] = 0;
  EXPECT_EQ(handle_text(h), "hhhh");
  h.handle[0] = 0;
  EXPECT_EQ(handle_text(h), "");
}

TEST(Conversions, FreeSpaceIsInWholeMegabytes) {
  struct Case {
    CMSize units;
    int64_t megabytes;
  } cases[] = {{1048576, 46750}, {22, 0}, {23, 1}, {0, 0},
               {1000000000000000LL, 44584274291992LL}};
  // The cases fit a fixed number of megabytes per unit with the fraction dropped: 22 units come to
  // just under one megabyte and give 0, 23 just over and give 1. 10^15 units must not overflow.
  for (const Case& c : cases) EXPECT_EQ(free_megabytes(c.units), c.megabytes) << c.units;

  // The free space crosses as its megabyte count: 1048576 units become 46750, on the var branch
  // with a high word of 0.
  CMStatOut stat{100, 40, 3, 1048576};
  vfs_CMStatOut out = to_vfs(stat);
  EXPECT_EQ(out.totalBandwidth, 100u);
  EXPECT_EQ(out.currentBandwidth, 40u);
  EXPECT_EQ(out.statusValue, 3u);
  ASSERT_EQ(out.freeSpace._d(), vfs_DISC_VAR);
  EXPECT_EQ(out.freeSpace.var().high, 0);
  EXPECT_EQ(out.freeSpace.var().low, 46750);
}

TEST(Conversions, ACreateRequestCarriesEveryField) {
  vfs_CMCreateIn in;
  in.name = CORBA::string_dup("movie");
  // 88 | 128 = 216 arrives as 88, because the seven-bit mask drops bit 128.
  in.flag = 88 | 128;
  in.type = vfs_CMFILETYPE_2;
  in.speed = -1;
  in.format = CORBA::string_dup("mpeg");
  in.rate = 4000000;
  in.createDate = constant_time(vfs_CMTIME_CURRENT);
  in.terminateDate = constant_time(vfs_CMTIME_MAXTIME);
  in.info = CORBA::string_dup("some info");
  // Halves (1, 0) join to 2^32 = 4294967296, the playsize checked below.
  in.playsize = var_size(1, 0);
  CmCreateIn c(in);
  EXPECT_STREQ(c.rec.name, "movie");
  EXPECT_EQ(c.rec.flag, 88);
  EXPECT_EQ(c.rec.type, CMFILETYPE_2);
  EXPECT_EQ(c.rec.speed, -1);
  EXPECT_STREQ(c.rec.format, "mpeg");
  EXPECT_EQ(c.rec.rate, 4000000u);
  EXPECT_EQ(c.rec.createDate.sec, 0);
  EXPECT_EQ(c.rec.terminateDate.sec, 2147483647);
  EXPECT_EQ(c.rec.terminateDate.nsec, 999999999);
  EXPECT_STREQ(c.rec.info, "some info");
  EXPECT_EQ(c.rec.playsize, 4294967296LL);
}

TEST(Conversions, AnOpenRequestCarriesEveryFieldPlaysizeIncluded) {
  vfs_CMOpenIn in;
  in.name = CORBA::string_dup("movie");
  in.flag = 25;
  in.offset.high = 0;
  // A low word of -1 read as unsigned gives the offset 4294967295.
  in.offset.low = -1;
  in.type = vfs_CMFILETYPE_1;
  in.speed = 2;
  in.terminateDate = constant_time(vfs_CMTIME_MAXTIME);
  in.info = CORBA::string_dup("");
  in.playsize = var_size(0, 77);
  CmOpenIn o(in);
  EXPECT_STREQ(o.rec.name, "movie");
  EXPECT_EQ(o.rec.flag, 25);
  EXPECT_EQ(o.rec.offset, 4294967295LL);
  EXPECT_EQ(o.rec.type, CMFILETYPE_1);
  EXPECT_EQ(o.rec.speed, 2);
  EXPECT_EQ(o.rec.terminateDate.nsec, 999999999);
  EXPECT_STREQ(o.rec.info, "");
  EXPECT_EQ(o.rec.playsize, 77);
}

TEST(Conversions, AnAccessListTakesItsLengthFromItsEntries) {
  vfs_CMTitleACLSet set;
  set.content = CORBA::string_dup("movie");
  set.list.val.length(3);
  const char* names[] = {"ann", "bob", "cy"};
  for (CORBA::ULong i = 0; i < 3; ++i) {
    set.list.val[i].name = CORBA::string_dup(names[i]);
    set.list.val[i].access = static_cast<CORBA::Short>(i + 1);
    set.list.val[i].operation = i == 1 ? vfs_CMACCESSOP_REMOVE : vfs_CMACCESSOP_ADD;
  }
  // len is set apart from the number of entries, and acl_length_matches accepts the list only when
  // the two agree.
  set.list.len = 3;
  EXPECT_TRUE(acl_length_matches(set.list));
  CmTitleAclSet c(set);
  EXPECT_STREQ(c.rec.content, "movie");
  ASSERT_EQ(c.rec.list.CMACL_len, 3u);
  for (u_int i = 0; i < 3; ++i) {
    EXPECT_STREQ(c.rec.list.CMACL_val[i].name, names[i]);
    EXPECT_EQ(c.rec.list.CMACL_val[i].access, static_cast<int>(i + 1));
    EXPECT_EQ(c.rec.list.CMACL_val[i].operation, i == 1 ? CMACCESSOP_REMOVE : CMACCESSOP_ADD);
  }
  // For three entries, lengths of 0, 2, 4 and 10^9 are all refused.
  for (CORBA::ULong len : {0u, 2u, 4u, 1000000000u}) {
    set.list.len = len;
    EXPECT_FALSE(acl_length_matches(set.list)) << len;
  }
  vfs_CMACL empty;
  empty.len = 0;
  EXPECT_TRUE(acl_length_matches(empty));
  CmAcl none(empty);
  EXPECT_EQ(none.rec.CMACL_len, 0u);
}

TEST(Conversions, ListsAndRecordsOfTheContentManagerBecomeInterfaceRecords) {
  ACL entries[2] = {{const_cast<char*>("ann"), 0x10007, CMACCESSOP_ADD},
                    {const_cast<char*>("bob"), 2, CMACCESSOP_REMOVE}};
  CMACL acl{2, entries};
  vfs_CMACL a = to_vfs(acl);
  ASSERT_EQ(a.len, 2u);
  ASSERT_EQ(a.val.length(), 2u);
  EXPECT_STREQ(a.val[0].name, "ann");
  EXPECT_EQ(a.val[0].access, 7);  // narrowed to 16 bits
  EXPECT_EQ(a.val[1].operation, vfs_CMACCESSOP_REMOVE);

  char t1[] = "one", t2[] = "two";
  CMContent names[2] = {t1, t2};
  vfs_CMContentList l = to_vfs(CMContentList{2, names});
  ASSERT_EQ(l.len, 2u);
  EXPECT_STREQ(l.val[1], "two");

  // A zero-length list with a null pointer must convert without touching the pointer.
  vfs_CMContentList none = to_vfs(CMContentList{0, nullptr});
  EXPECT_EQ(none.len, 0u);
  EXPECT_EQ(none.val.length(), 0u);

  // The 64-bit size 4294967296 splits into a high word of 1 and a low word of 0.
  ContentDescr d[1] = {{const_cast<char*>("speed1"), 1, 300, 4294967296LL, 5}};
  CMTitleStatOut ts{2, {10, 20}, {30, 40}, const_cast<char*>("mpeg"), {1, d}};
  vfs_CMTitleStatOut s = to_vfs(ts);
  EXPECT_EQ(s.state, 2);
  EXPECT_EQ(s.createDate.var().sec, 10);
  EXPECT_EQ(s.terminateDate.var().nsec, 40);
  EXPECT_STREQ(s.format, "mpeg");
  ASSERT_EQ(s.contentDescr.len, 1u);
  EXPECT_STREQ(s.contentDescr.val[0].name, "speed1");
  EXPECT_EQ(s.contentDescr.val[0].rate, 300);
  EXPECT_EQ(s.contentDescr.val[0].size.var().high, 1);
  EXPECT_EQ(s.contentDescr.val[0].size.var().low, 0);
  EXPECT_EQ(s.contentDescr.val[0].playsize.var().low, 5);

  // 0x119 comes out as 0x19 because the seven-bit mask drops 0x100.
  CMSessionStatus st{0x19 | 0x100, 123, 4567, const_cast<char*>("movie")};
  vfs_CMSessionStatus ss = to_vfs(st);
  EXPECT_EQ(ss.flag, 0x19);
  EXPECT_EQ(ss.playsize.var().low, 123);
  EXPECT_EQ(ss.port, 4567u);
  EXPECT_STREQ(ss.name, "movie");
}

}  // namespace
