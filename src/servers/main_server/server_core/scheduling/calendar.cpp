// calendar.cpp -- checking calendar fields and converting calendar times.
#include "calendar.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace sched {

// Gregorian rule: 1900 is no leap year (divisible by 100, not by 400), while 2000 and 1996 are.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  // The table holds 28 for February, so February of a leap year is the one case that needs 29.
  return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

bool valid_fields(const CalendarFields& f) {
  return f.year >= 1901 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
         f.day <= days_in_month(f.year, f.month) && f.hour >= 0 && f.hour <= 23 &&
         f.minute >= 0 && f.minute <= 59 && f.second >= 0 && f.second <= 59;
}

int64_t local_seconds(const CalendarFields& f) {
  // mktime would turn 30 February into 2 March: the fields are checked first.
  if (!valid_fields(f)) return kInvalidTime;
  std::tm tm{};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  // -1 lets mktime decide from the zone's rules whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  // errno is cleared first so that a value left from an earlier call is not read as a mktime
  // failure.
  errno = 0;
  const std::time_t t = std::mktime(&tm);
  // -1 is also one second before the epoch; only errno tells them apart.
  if (t == static_cast<std::time_t>(-1) && errno != 0) return kInvalidTime;
  return static_cast<int64_t>(t);
}

bool local_fields(int64_t seconds, CalendarFields& out) {
  if (seconds == kInvalidTime) return false;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // localtime_r writes into the caller's tm and returns null when the time cannot be shown in the
  // zone.
  if (!localtime_r(&t, &tm)) return false;
  out = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return true;
}

std::string time_text(int64_t seconds) {
  CalendarFields f;
  if (!local_fields(seconds, f)) return "invalid time";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", f.month, f.day, f.year, f.hour,
                f.minute, f.second);
  return buf;
}

int64_t to_save_seconds(int64_t unix_seconds) {
  // The check keeps the addition from overflowing int64_t.
  if (unix_seconds == kInvalidTime ||
      unix_seconds > std::numeric_limits<int64_t>::max() - kSaveEpochOffset)
    return kInvalidTime;
  // Unix second 0 becomes 2177452800, and second -2177452800 becomes 0.
  return unix_seconds + kSaveEpochOffset;
}

int64_t from_save_seconds(int64_t saved_seconds) {
  // At min + kSaveEpochOffset the difference would equal kInvalidTime, and anything lower would
  // overflow.
  if (saved_seconds <= std::numeric_limits<int64_t>::min() + kSaveEpochOffset) return kInvalidTime;
  return saved_seconds - kSaveEpochOffset;
}

}  // namespace sched
