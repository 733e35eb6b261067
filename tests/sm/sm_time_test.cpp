// The stream-manager time library as tables over its whole domain: symbolic
// and bad operands, saturation at both ends, conversions, text forms and
// player ids. Runs under UndefinedBehaviorSanitizer without a report.
#include "msm_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>
#include <string>

namespace {

constexpr MsmTime BAD = MSMTIME_BADTIME, CUR = MSMTIME_CURRENT, MAX = MSMTIME_MAXTIME,
                  ZERO = MSMTIME_ZERO;
constexpr MsmTime ODD = {5, -5};     // bad: neither normal nor symbolic
constexpr MsmTime LOWEST = {INT_MIN, INT_MIN};

// Compares the text forms, so a failure prints both fields.
std::string show(MsmTime t) { return "{" + std::to_string(t.sec) + "," + std::to_string(t.nsec) + "}"; }

#define EXPECT_TIME(got, want) EXPECT_EQ(show(got), show(want))

TEST(MsmTime, Type) {
  struct Row {
    MsmTime t;
    int type;
  };
  // Normal times, PLAYTHRU among them, are type 0. Out-of-range or negative fields are 1, CUR is
  // 2, and {-5,-5} is 5, while ODD's mixed signs make it 1.
  const Row rows[] = {{ZERO, 0}, {{0, 999999999}, 0}, {MAX, 0}, {MSMTIME_PLAYTHRU, 0}, {{0, 1000000000}, 1},
                      {{-1, 0}, 1}, {{0, -1}, 1}, {BAD, 1}, {CUR, 2}, {{-5, -5}, 5}, {ODD, 1},
                      {LOWEST, 1}, {{INT_MAX, INT_MAX}, 1}};
  for (const Row& r : rows) EXPECT_EQ(MSMTIME_TYPE(r.t), r.type) << show(r.t);
}

TEST(MsmTime, Arithmetic) {
  enum Op { Add, Sub, Dist, Min, Max };
  struct Row {
    Op op;
    MsmTime a, b, want;
  };
  // Adding carries: 1.6 s + 2.6 s gives 4.2 s. Sums clamp at MAX, but one nanosecond short of
  // {INT_MAX,0} lands exactly on it. Any non-normal operand gives BAD. Sub clamps at ZERO, Dist is
  // the absolute difference, and Min or Max of a non-normal operand is BAD.
  const Row rows[] = {
      {Add, MAX, {0, 1}, MAX},
      {Add, {1, 600000000}, {2, 600000000}, {4, 200000000}},
      {Add, {INT_MAX, 0}, {INT_MAX, 0}, MAX},
      {Add, {INT_MAX - 1, 999999999}, {0, 1}, {INT_MAX, 0}},
      {Add, ZERO, ZERO, ZERO},
      {Add, CUR, ZERO, BAD},
      {Add, ZERO, ODD, BAD},
      {Add, LOWEST, ZERO, BAD},
      {Sub, {1, 0}, {2, 0}, ZERO},
      {Sub, {2, 100}, {1, 200}, {0, 999999900}},
      {Sub, MAX, ZERO, MAX},
      {Sub, ZERO, MAX, ZERO},
      {Sub, {0, 5}, {0, 6}, ZERO},
      {Sub, BAD, ZERO, BAD},
      {Dist, {5, 0}, {3, 500000000}, {1, 500000000}},
      {Dist, {3, 500000000}, {5, 0}, {1, 500000000}},
      {Dist, ZERO, MAX, MAX},
      {Dist, CUR, ZERO, BAD},
      {Min, {1, 2}, {1, 3}, {1, 2}},
      {Min, {1, 3}, {1, 2}, {1, 2}},
      {Min, ZERO, CUR, BAD},
      {Max, {1, 2}, {0, 999999999}, {1, 2}},
      {Max, ZERO, MAX, MAX},
      {Max, ODD, ZERO, BAD},
  };
  for (const Row& r : rows) {
    MsmTime got{};
    switch (r.op) {
      case Add: got = msmTimeAdd(r.a, r.b); break;
      case Sub: got = msmTimeSub(r.a, r.b); break;
      case Dist: got = msmTimeDist(r.a, r.b); break;
      case Min: got = msmTimeMin(r.a, r.b); break;
      case Max: got = msmTimeMax(r.a, r.b); break;
    }
    EXPECT_TIME(got, r.want) << "op " << r.op << " " << show(r.a) << " " << show(r.b);
  }
}

TEST(MsmTime, Compare) {
  struct Row {
    MsmTime a, b;
    int sign;
  };
  // A symbolic or bad operand compares equal to anything, even LOWEST against MAX.
  const Row rows[] = {{ZERO, ZERO, 0},          {{1, 0}, {0, 999999999}, 1}, {{0, 999999999}, {1, 0}, -1},
                      {MAX, ZERO, 1},           {ZERO, MAX, -1},            {{7, 1}, {7, 2}, -1},
                      {CUR, ZERO, 0},           {ZERO, BAD, 0},             {LOWEST, MAX, 0}};
  for (const Row& r : rows) {
    const int c = msmTimeCmp(r.a, r.b);
    EXPECT_EQ((c > 0) - (c < 0), r.sign) << show(r.a) << " " << show(r.b);
  }
}

// Sums and differences of random normal times, edges mixed in: results are
// always normal, and where nothing saturated, a sum less its operand gives
// the other one back.
TEST(MsmTime, SumsAndDifferencesStayNormal) {
  // A fixed seed keeps the 20000 draws the same on every run.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> sec(0, INT_MAX), nsec(0, 999999999), pick(0, 3);
  const MsmTime edges[] = {ZERO, MAX, MSMTIME_MINTIME, {INT_MAX, 0}, {0, 999999999}};
  // One draw in four is an edge time. The others shift the seconds right by 0 to 30 bits to cover
  // small and large magnitudes.
  auto draw = [&] { return pick(rng) == 0 ? edges[rng() % 5] : MsmTime{sec(rng) >> (rng() % 31), nsec(rng)}; };
  for (int i = 0; i < 20000; ++i) {
    const MsmTime a = draw(), b = draw();
    const MsmTime sum = msmTimeAdd(a, b), diff = msmTimeSub(a, b), dist = msmTimeDist(a, b);
    ASSERT_EQ(MSMTIME_TYPE(sum), 0) << show(a) << show(b);
    ASSERT_EQ(MSMTIME_TYPE(diff), 0) << show(a) << show(b);
    ASSERT_EQ(show(dist), show(msmTimeDist(b, a)));
    // Each operand is at most about 2.15e18 ns, so the exact sum fits in long long.
    const long long exact = msmTimeToLongLongNsec(a) + msmTimeToLongLongNsec(b);
    if (exact <= msmTimeToLongLongNsec(MAX)) {
      ASSERT_EQ(msmTimeToLongLongNsec(sum), exact);
      ASSERT_EQ(show(msmTimeSub(sum, b)), show(a));
    } else {
      ASSERT_EQ(show(sum), show(MAX));
    }
  }
}

TEST(MsmTime, Conversions) {
  EXPECT_EQ(msmTimeToDouble({1, 500000000}), 1.5);
  EXPECT_EQ(msmTimeToDouble(BAD), -1.0);
  EXPECT_EQ(msmTimeToDouble(CUR), -1.0);

  struct FromDouble {
    double v;
    MsmTime want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Tiny positive values round down to ZERO. Negatives, infinities, NaN and anything at or beyond
  // 2^31 seconds give BAD.
  const FromDouble doubles[] = {{1.5, {1, 500000000}}, {0.0, ZERO}, {-0.0, ZERO}, {1e-10, ZERO},
                                {-0.5, BAD}, {-inf, BAD}, {inf, BAD}, {std::nan(""), BAD},
                                {2147483647.5, {INT_MAX, 500000000}}, {2147483648.0, BAD}, {1e300, BAD}};
  for (const FromDouble& r : doubles) EXPECT_TIME(msmTimeFromDouble(r.v), r.want) << r.v;

  struct Nsec {
    long long n;
    MsmTime want;
  };
  // 2147483647999999999 ns is exactly MAX, and one more second is BAD.
  const Nsec counts[] = {{1500000000, {1, 500000000}}, {0, ZERO}, {999999999, {0, 999999999}},
                         {-1, BAD}, {LLONG_MIN, BAD}, {LLONG_MAX, BAD},
                         {2147483647999999999LL, MAX}, {2147483648000000000LL, BAD}};
  for (const Nsec& r : counts) EXPECT_TIME(msmTimeFromLongLongNsec(r.n), r.want) << r.n;

  EXPECT_EQ(msmTimeToLongLongNsec({1, 500000000}), 1500000000LL);
  EXPECT_EQ(msmTimeToLongLongNsec(MAX), 2147483647999999999LL);
  EXPECT_EQ(msmTimeToLongLongNsec(BAD), -1);
  EXPECT_EQ(msmTimeToLongLongNsec(LOWEST), -1);
}

TEST(MsmTime, TextForms) {
  // The expected dates below are in UTC.
  setenv("TZ", "UTC", 1);
  tzset();
  struct Row {
    MsmTime t;
    size_t length;
    const char* want;
    bool in_buffer;
  };
  // Seconds are rounded to hundredths: 0.995 shows as 01.00. Up to 1000000 s a time prints as a
  // duration. Once rounding takes it past that, as with {1000000,995000000}, it prints as a date.
  const Row rows[] = {
      {ZERO, 80, "0H 00M 00.00S", true},
      {{0, 995000000}, 80, "0H 00M 01.00S", true},
      {{0, 994999999}, 80, "0H 00M 00.99S", true},
      {{3661, 500000000}, 80, "1H 01M 01.50S", true},
      {{1000000, 0}, 80, "277H 46M 40.00S", true},
      {{1000001, 0}, 80, "Mon Jan 12, 1970 01:46:41.00 PM UTC", true},
      {{2000000000, 0}, 80, "Wed May 18, 2033 03:33:20.00 AM UTC", true},
      {{INT_MAX, 995000000}, 80, "Tue Jan 19, 2038 03:14:08.00 AM UTC", true},
      {{1000000, 995000000}, 80, "Mon Jan 12, 1970 01:46:41.00 PM UTC", true},
      {CUR, 0, "CURRENT", false},
      {BAD, 80, "BAD MSMTIME!", false},
      {ODD, 80, "BAD MSMTIME!", false},
      {LOWEST, 80, "BAD MSMTIME!", false},
      {MAX, 80, "MAXTIME", false},
      {ZERO, 79, "Buffer Too Short", false},
  };
  for (const Row& r : rows) {
    std::string buffer(100, '#');
    // Fixed texts are returned without touching the buffer, and an 80-byte buffer is needed even
    // for short results.
    const char* got = msmTimeToDate(r.t, r.length ? &buffer[0] : nullptr, r.length);
    EXPECT_STREQ(got, r.want) << show(r.t);
    EXPECT_EQ(got == buffer.data(), r.in_buffer) << show(r.t);
    if (!r.in_buffer) {
      EXPECT_EQ(buffer, std::string(100, '#'));
    }
  }
  char buffer[80];
  // Noon prints as 12 PM and midnight as 12 AM.
  EXPECT_STREQ(msmTimeToDate({14 * 86400 + 12 * 3600, 0}, buffer, sizeof buffer),
               "Thu Jan 15, 1970 12:00:00.00 PM UTC");
  EXPECT_STREQ(msmTimeToDate({14 * 86400, 0}, buffer, sizeof buffer),
               "Thu Jan 15, 1970 12:00:00.00 AM UTC");
}

TEST(MsmTime, PlayerIds) {
  auto packed = [](MsmTime t) {
    MsmPlayer id;
    msmTimeToMsmPlayer(t, &id);
    return std::string(id, id + MSM_PLAYERLEN);
  };
  // The 12-byte id packs ZERO as eleven 0x80 bytes and BAD as eleven 0xFF bytes, each followed by
  // a zero byte. CUR packs like BAD.
  EXPECT_EQ(packed(ZERO), std::string(11, '\x80') + '\0');
  EXPECT_EQ(packed(BAD), std::string(11, '\xFF') + '\0');
  EXPECT_EQ(packed(CUR), packed(BAD));

  struct Row {
    MsmTime t;
    const char* name;
  };
  // The name is the nanosecond count in decimal, BAD is -1, and MSMTIME_MINTIME is one nanosecond.
  const Row rows[] = {{ZERO, "0"}, {{1, 0}, "1000000000"}, {MSMTIME_MINTIME, "1"},
                      {MAX, "2147483647999999999"}, {BAD, "-1"}};
  for (const Row& r : rows) {
    MsmPlayer id;
    msmTimeToMsmPlayer(r.t, &id);
    EXPECT_EQ(std::strlen(id), 11u) << r.name;  // a text with no zero byte inside
    char buffer[80];
    EXPECT_STREQ(msmMpToName(id, buffer, sizeof buffer), r.name);
    // As with dates, 79 bytes is refused whatever the name's length.
    EXPECT_STREQ(msmMpToName(id, buffer, 79), "Buffer Too Short");
  }
  // Any twelve bytes have a name: the top bits beyond 64 wrap, never overflow.
  MsmPlayer odd;
  for (int i = 0; i < MSM_PLAYERLEN; ++i) odd[i] = static_cast<char>(0x7F - i);
  char buffer[80];
  EXPECT_NE(std::string(msmMpToName(odd, buffer, sizeof buffer)), "");
}

TEST(MsmTime, TimeOfDay) {
  const MsmTime now = msmTimeOfDay();
  ASSERT_EQ(MSMTIME_TYPE(now), 0);
  // Time of day has microsecond resolution, so nsec is a multiple of 1000.
  EXPECT_EQ(now.nsec % 1000, 0);
  EXPECT_LE(std::llabs(static_cast<long long>(now.sec) - static_cast<long long>(std::time(nullptr))), 2);
  const MsmTime later = msmTimeDurationToTOD({3600, 0});
  // The duration is added to a later clock reading, so the result is no earlier than now plus an
  // hour.
  EXPECT_GE(msmTimeCmp(later, msmTimeAdd(now, {3600, 0})), 0);
  EXPECT_TIME(msmTimeDurationToTOD(CUR), BAD);
  EXPECT_TIME(msmTimeDurationToTOD(MAX), MAX);
}

}  // namespace
