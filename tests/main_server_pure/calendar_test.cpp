// Calendar fields, local seconds in two zones, and the save file's seconds.
#include "calendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using sched::CalendarFields;
using sched::kInvalidTime;

// Runs the test in a zone of its own, given as a rule (no zone files needed).
class Zone {
 public:
  explicit Zone(const char* tz) {
    // The rule gives the zone's name and offset inline, so no zone database is read.
    setenv("TZ", tz, 1);
    // tzset makes the C library re-read TZ; without it, local-time calls could keep the earlier
    // zone.
    tzset();
  }
  ~Zone() {
    // TZ is removed, not restored to any earlier value, so later tests run in the process's
    // default zone.
    unsetenv("TZ");
    tzset();
  }
};

TEST(Calendar, FieldsAreCheckedBeforeTheyBecomeATime) {
  struct Case {
    CalendarFields f;
    bool valid;
  };
  // 2000 is a leap year and 2100 is not (the century rule). Years below 1901, including 98 and 0,
  // are refused.
  const Case cases[] = {
      {{2024, 2, 29, 12, 0, 0}, true},   {{2023, 2, 29, 12, 0, 0}, false},
      {{2000, 2, 29, 0, 0, 0}, true},    {{2100, 2, 29, 0, 0, 0}, false},
      {{2026, 4, 31, 0, 0, 0}, false},   {{2026, 12, 31, 23, 59, 59}, true},
      {{2026, 0, 1, 0, 0, 0}, false},    {{2026, 13, 1, 0, 0, 0}, false},
      {{2026, 1, 0, 0, 0, 0}, false},    {{2026, 1, 32, 0, 0, 0}, false},
      {{2026, 1, 1, 24, 0, 0}, false},   {{2026, 1, 1, -1, 0, 0}, false},
      {{2026, 1, 1, 0, 60, 0}, false},   {{2026, 1, 1, 0, 0, 60}, false},
      {{1901, 1, 1, 0, 0, 0}, true},     {{1900, 12, 31, 23, 59, 59}, false},
      {{0, 0, 0, 0, 0, 0}, false},       {{98, 12, 24, 18, 30, 0}, false},
  };
  // In UTC, local seconds equal Unix seconds, but validity should not depend on the zone.
  Zone utc("UTC0");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.f.year << "-" << c.f.month << "-" << c.f.day << " "
                                      << c.f.hour << ":" << c.f.minute << ":" << c.f.second);
    EXPECT_EQ(sched::valid_fields(c.f), c.valid);
    // Validity and conversion must agree: a valid date never gives kInvalidTime, and an invalid
    // one always does.
    if (c.valid) EXPECT_NE(sched::local_seconds(c.f), kInvalidTime);
    else EXPECT_EQ(sched::local_seconds(c.f), kInvalidTime);
  }
  // An invalid date is earlier than any real time.
  EXPECT_LT(sched::local_seconds({2023, 2, 29, 0, 0, 0}), sched::local_seconds({1901, 1, 1, 0, 0, 0}));
}

TEST(Calendar, LocalSecondsAndTheirSaveFileCount) {
  struct Case {
    const char* zone;
    CalendarFields f;
    int64_t unix_seconds;
    const char* text;
  };
  const Case cases[] = {
      {"UTC0", {1970, 1, 1, 0, 0, 0}, 0, "01/01/1970 00:00:00"},
      // One second before the epoch is a time, not a failure.
      {"UTC0", {1969, 12, 31, 23, 59, 59}, -1, "12/31/1969 23:59:59"},
      {"UTC0", {1901, 1, 1, 0, 0, 0}, -2177452800LL, "01/01/1901 00:00:00"},
      {"UTC0", {2038, 1, 19, 3, 14, 8}, 2147483648LL, "01/19/2038 03:14:08"},
      {"UTC0", {9999, 12, 31, 23, 59, 59}, 253402300799LL, "12/31/9999 23:59:59"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {2026, 1, 15, 12, 0, 0}, 1768474800LL, "01/15/2026 12:00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {2026, 7, 15, 12, 0, 0}, 1784109600LL, "07/15/2026 12:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Scoped to one case, so each iteration sets its own zone and drops it before the next.
    Zone zone(c.zone);
    // POSIX "CET-1" means one hour east of UTC: 12:00 in January is 11:00 UTC, and in July, under
    // summer time, 10:00 UTC.
    EXPECT_EQ(sched::local_seconds(c.f), c.unix_seconds);
    CalendarFields back;
    // ASSERT ends the test here, because the fields in back would be unset if the conversion
    // failed.
    ASSERT_TRUE(sched::local_fields(c.unix_seconds, back));
    EXPECT_EQ(back.year, c.f.year);
    EXPECT_EQ(back.month, c.f.month);
    EXPECT_EQ(back.day, c.f.day);
    EXPECT_EQ(back.hour, c.f.hour);
    EXPECT_EQ(back.minute, c.f.minute);
    EXPECT_EQ(back.second, c.f.second);
    EXPECT_EQ(sched::time_text(c.unix_seconds), c.text);
    const int64_t saved = sched::to_save_seconds(c.unix_seconds);
    // The save file counts from 1901-01-01 00:00:00 UTC, which is Unix second -2177452800.
    EXPECT_EQ(saved, c.unix_seconds + 2177452800LL);
    EXPECT_EQ(sched::from_save_seconds(saved), c.unix_seconds);
  }
}

TEST(Calendar, InvalidTimesAndOverflowsStayInvalid) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(sched::to_save_seconds(kInvalidTime), kInvalidTime);
  // Adding the offset to max would overflow, so the result is invalid, not wrapped.
  EXPECT_EQ(sched::to_save_seconds(max), kInvalidTime);
  // The largest Unix second that still fits maps exactly to max.
  EXPECT_EQ(sched::to_save_seconds(max - 2177452800LL), max);
  EXPECT_EQ(sched::from_save_seconds(kInvalidTime), kInvalidTime);
  EXPECT_EQ(sched::from_save_seconds(kInvalidTime + 2177452800LL), kInvalidTime);
  EXPECT_EQ(sched::from_save_seconds(0), -2177452800LL);
  EXPECT_EQ(sched::time_text(kInvalidTime), "invalid time");
  CalendarFields f;
  EXPECT_FALSE(sched::local_fields(kInvalidTime, f));
}

}  // namespace
