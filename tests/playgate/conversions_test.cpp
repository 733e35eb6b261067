// The gateway's conversions between its interface values and the stream
// manager's, walked over their whole domains, edge values included.
#include "utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace {

// Values at the type limits and next to each table's boundary: 58/59 for statuses, 15/16 for
// speeds, 255/256 for the low-byte flag, 0/1 for the two-valued fields, and the int and long long
// extremes. For example, LLONG_MIN has all low 32 bits zero, so a conversion that first cut it to
// 32 bits would give ordinal 0 instead of 63.
const std::vector<long long> kEdges = {LLONG_MIN, INT_MIN, -65536, -256, -1,      0, 1, 15, 16,
                                       58,        59,      63,     255,  256, 1000, 1005, INT_MAX,
                                       LLONG_MAX};

// Statuses 0 through 58 keep their number as the reject ordinal, and every other status becomes
// 63. The dense loop covers the range near the table, and kEdges adds values far outside it.
TEST(PlaygateConversions, StatusesBeyondTheStreamManagersTableAreUnknown) {
  for (long long s = -2000; s <= 3000; ++s)
    EXPECT_EQ(conv::reject_ordinal(s), s >= 0 && s <= 58 ? static_cast<unsigned>(s) : 63u) << s;
  for (long long s : kEdges)
    EXPECT_EQ(conv::reject_ordinal(s), s >= 0 && s <= 58 ? static_cast<unsigned>(s) : 63u) << s;
  // 58 is the last status with its own reject. 59 falls outside the status table and gives
  // REJECT_UNKNOWN_STATUS, even though the interface numbers REJECT_BAD_FILE_OP as 59.
  EXPECT_EQ(Utils::ret2Reject(58), Playgate::REJECT_UNKNOWN_USER);
  EXPECT_EQ(Utils::ret2Reject(59), Playgate::REJECT_UNKNOWN_STATUS);
  EXPECT_EQ(Utils::ret2Reject(1001), Playgate::REJECT_UNKNOWN_STATUS);
  EXPECT_EQ(Utils::ret2Reject(-1), Playgate::REJECT_UNKNOWN_STATUS);
}

TEST(PlaygateConversions, AFailedStatusBecomesAReject) {
  // Status 0 is success, so nothing is thrown, even with a null first argument.
  EXPECT_NO_THROW(Utils::processStatus(nullptr, 0));
  struct Case {
    int status;
    Playgate::RejectType code;
    std::string reason;
  } cases[] = {
      {7, Playgate::REJECT_NO_SUCH_PLAYER, "NO SUCH PLAYER"},
      {49, Playgate::REJECT_TOC_CANT_MAP, "TOC CAN'T MAP"},
      {58, Playgate::REJECT_UNKNOWN_USER, "UNKNOWN USER"},
      {59, Playgate::REJECT_UNKNOWN_STATUS, "FAILED"},
      {-1, Playgate::REJECT_UNKNOWN_STATUS, "FAILED"},
  };
  // Each nonzero status must throw Playgate::Reject, so reaching ADD_FAILURE means nothing was
  // thrown. Statuses in the table carry their own reason text. Statuses outside it get code 63 and
  // the reason "FAILED".
  for (const Case& c : cases) {
    try {
      Utils::processStatus(nullptr, c.status);
      ADD_FAILURE() << c.status;
    } catch (const Playgate::Reject& r) {
      EXPECT_EQ(r.code, c.code) << c.status;
      EXPECT_EQ(std::string(r.reason.in()), c.reason) << c.status;
    }
  }
}

TEST(PlaygateConversions, InterfaceTimesBecomePairsOrAreRefused) {
  // Indexed by the TimeConsts ordinal, from TIME_BADTIME at 0 to TIME_PLAYTHRU at 5. For example,
  // consts 4 (TIME_MINTIME) yields the pair {0, 1}.
  const MsmTime reserved[6] = {{-1, -1}, {-2, -2}, {0, 0}, {2147483647, 999999999}, {0, 1},
                               {360000, 0}};
  const int32_t values[] = {INT32_MIN, -2, -1, 0, 1, 999999999, 1000000000, INT32_MAX};
  // Kind 0 passes sec and nsec through unchecked, even the extremes. Kind 1 with consts 0 to 5
  // gives the reserved pair and ignores sec and nsec. Kinds 2 and 3, and consts 6 and 7, are
  // refused.
  for (unsigned long kind = 0; kind < 4; ++kind) {
    for (unsigned long consts = 0; consts < 8; ++consts) {
      for (int32_t sec : values) {
        for (int32_t nsec : values) {
          // Seeded with a pair outside values so that a pass-through of {0, 0} is seen to
          // overwrite it.
          MsmTime out{12345, 678};
          const bool ok = conv::pair_of(kind, sec, nsec, consts, out);
          if (kind == 0) {  // passed through unchecked
            ASSERT_TRUE(ok);
            EXPECT_EQ(out.sec, sec);
            EXPECT_EQ(out.nsec, nsec);
          } else if (kind == 1 && consts <= 5) {
            ASSERT_TRUE(ok);
            EXPECT_EQ(out.sec, reserved[consts].sec);
            EXPECT_EQ(out.nsec, reserved[consts].nsec);
          } else {
            EXPECT_FALSE(ok) << kind << " " << consts;
          }
        }
      }
    }
  }
}

// Only the six reserved pairs count as symbolic. A pair one off in either field, such as {360000,
// 1}, stays a variable time. Both branches must convert back to the exact pair they came from.
TEST(PlaygateConversions, ReservedPairsComeBackAsSymbolicTimes) {
  struct Case {
    MsmTime t;
    bool symbolic;
    unsigned consts;
  } cases[] = {
      {{-1, -1}, true, Playgate::TIME_BADTIME},
      {{-2, -2}, true, Playgate::TIME_CURRENT},
      {{0, 0}, true, Playgate::TIME_ZERO},
      {{2147483647, 999999999}, true, Playgate::TIME_MAXTIME},
      {{0, 1}, true, Playgate::TIME_MINTIME},
      {{360000, 0}, true, Playgate::TIME_PLAYTHRU},
      {{0, 2}, false, 0},
      {{-1, -2}, false, 0},
      {{-3, -3}, false, 0},
      {{2147483647, 999999998}, false, 0},
      {{360000, 1}, false, 0},
      {{INT32_MIN, INT32_MIN}, false, 0},
  };
  for (const Case& c : cases) {
    // Seeded with an out-of-range ordinal; it is only checked when the pair is symbolic.
    unsigned consts = 99;
    EXPECT_EQ(conv::constant_of(c.t, consts), c.symbolic) << c.t.sec << "," << c.t.nsec;
    if (c.symbolic) {
      EXPECT_EQ(consts, c.consts);
    }

    Playgate::TimeU u = Utils::msmTime2timeU(c.t);
    if (c.symbolic) {
      ASSERT_EQ(u._d(), Playgate::TIME_CONSTS);
      EXPECT_EQ(static_cast<unsigned>(u.consts()), c.consts);
    } else {
      ASSERT_EQ(u._d(), Playgate::TIME_VAR);
      EXPECT_EQ(u.var().sec, c.t.sec);
      EXPECT_EQ(u.var().nsec, c.t.nsec);
    }
    // And back to the same pair.
    MsmTime back = Utils::timeU2msmTime(u);
    EXPECT_EQ(back.sec, c.t.sec);
    EXPECT_EQ(back.nsec, c.t.nsec);
  }
}

// Constants from 6 upward have no reserved pair. The two-argument form returns false. The
// one-argument form throws REJECT_BAD_TIME_ARG with the reason "BAD TIME ARG".
TEST(PlaygateConversions, AnUnknownConstantIsABadTimeArgument) {
  for (int n : {6, 7, 255, INT_MAX}) {
    Playgate::TimeU u;
    u.consts(static_cast<Playgate::TimeConsts>(n));
    MsmTime out{};
    EXPECT_FALSE(Utils::timeU2msmTime(u, out)) << n;
    try {
      Utils::timeU2msmTime(u);
      ADD_FAILURE() << n;
    } catch (const Playgate::Reject& r) {
      EXPECT_EQ(r.code, Playgate::REJECT_BAD_TIME_ARG);
      EXPECT_STREQ(r.reason.in(), "BAD TIME ARG");
    }
  }
}

// The value is high * 2^32 + low, with a signed high word and an unsigned low word. For example,
// {1, 705032705} gives 4294967296 + 705032705 = 5000000001, and {-1, 0} gives -4294967296. split
// is the inverse, and ll2LL and LL2ll round-trip the same values.
TEST(PlaygateConversions, SixtyFourBitCountsJoinAndSplit) {
  struct Case {
    int32_t high;
    uint32_t low;
    int64_t value;
  } cases[] = {
      {-1, 4294967295u, -1},
      {0, 4294967295u, 4294967295LL},
      {1, 0, 4294967296LL},
      {0, 0, 0},
      {INT32_MAX, 4294967295u, INT64_MAX},
      {INT32_MIN, 0, INT64_MIN},
      {-1, 0, -4294967296LL},
      {1, 705032705u, 5000000001LL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(conv::join(c.high, c.low), c.value);
    int32_t high = 0;
    uint32_t low = 0;
    conv::split(c.value, high, low);
    EXPECT_EQ(high, c.high) << c.value;
    EXPECT_EQ(low, c.low) << c.value;
    Playgate::LongLong ll = Utils::ll2LL(c.value);
    EXPECT_EQ(Utils::LL2ll(ll), c.value);
  }
}

// Speeds 0 through 15 (N_SPEEDS is 16) keep their number, and anything else becomes 11,
// SPEED_FORWARD. The reverse direction maps SPEED_SCENE_FORWARD to 15.
TEST(PlaygateConversions, SpeedsOutsideTheSixteenAreNormalForward) {
  for (long long s = -300; s <= 300; ++s)
    EXPECT_EQ(conv::speed_of(s), s >= 0 && s <= 15 ? static_cast<unsigned>(s) : 11u) << s;
  for (long long s : kEdges)
    EXPECT_EQ(conv::speed_of(s), s >= 0 && s <= 15 ? static_cast<unsigned>(s) : 11u) << s;
  EXPECT_EQ(Utils::smcSpeed2speed(16), Playgate::SPEED_FORWARD);
  EXPECT_EQ(Utils::smcSpeed2speed(INT_MIN), Playgate::SPEED_FORWARD);
  EXPECT_EQ(Utils::speed2smcSpeed(Playgate::SPEED_SCENE_FORWARD), 15);
}

TEST(PlaygateConversions, RecordFieldRules) {
  for (long long v : kEdges) {
    // The flag tests only the low byte, so 0x100 is false and 0x101 is true.
    EXPECT_EQ(conv::flag_of(v), (static_cast<unsigned long long>(v) & 0xFF) != 0) << v;
    // Only the low 16 bits are kept, read as signed: 32768 becomes -32768 and 65535 becomes -1.
    EXPECT_EQ(conv::short_of(v),
              static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long long>(v))));
    EXPECT_EQ(conv::access_op_of(v), v == 0 ? 0u : 1u) << v;
    EXPECT_EQ(conv::item_type_of(v), v == 0 ? 0u : 1u) << v;
    // Play state keeps 0 and 1 and folds everything else, negatives included, into 2. Title type
    // is 1 only for exactly 1. Persistence keeps 0 through 3 and gives 0 otherwise.
    EXPECT_EQ(conv::play_state_of(v), v == 0 ? 0u : v == 1 ? 1u : 2u) << v;
    EXPECT_EQ(conv::title_type_of(v), v == 1 ? 1u : 0u) << v;
    EXPECT_EQ(conv::persistence_type_of(v), v >= 0 && v <= 3 ? static_cast<unsigned>(v) : 0u);
  }
  EXPECT_FALSE(conv::flag_of(0x100));
  EXPECT_TRUE(conv::flag_of(0x101));
  EXPECT_EQ(conv::short_of(32768), -32768);
  EXPECT_EQ(conv::short_of(65535), -1);
  EXPECT_EQ(conv::short_of(-1), -1);
  // Operation 0 maps to 0, and operations 1 through 3 all map to 1.
  for (unsigned long op = 0; op < 4; ++op)
    EXPECT_EQ(conv::access_op_to_library(op), op == 0 ? 0 : 1) << op;
}

}  // namespace
