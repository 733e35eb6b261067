// calendar.h -- the main server's calendar times: fields checked before they
// become seconds, 64-bit seconds, and the save file's count from 1901.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace sched {

// A calendar time in the server's local zone; the year in full (1998).
struct CalendarFields {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// What a date that is no date becomes: earlier than any real time, so that
// every "in the past" refusal applies to it.
constexpr int64_t kInvalidTime = std::numeric_limits<int64_t>::min();
// 1 January 1901 00:00:00 UTC lies this many seconds before the Unix epoch.
constexpr int64_t kSaveEpochOffset = 2177452800LL;

bool is_leap_year(int year);
// 28 to 31; 0 for a month outside 1 to 12.
int days_in_month(int year, int month);
// Month 1-12, the day within its month, hour 0-23, minute and second 0-59,
// the year from 1901 on.
bool valid_fields(const CalendarFields& f);
// Seconds since the Unix epoch of the local time f (daylight saving left to
// the zone's rules); kInvalidTime when f is no valid date or the zone cannot
// place it.
int64_t local_seconds(const CalendarFields& f);
// The local calendar fields of a time; false for kInvalidTime or a time the
// zone cannot show.
bool local_fields(int64_t seconds, CalendarFields& out);
// "MM/DD/YYYY HH:MM:SS" in the local zone, or "invalid time".
std::string time_text(int64_t seconds);

// Between Unix seconds and the save file's seconds from 1901; kInvalidTime
// for kInvalidTime and for a count whose conversion would overflow.
int64_t to_save_seconds(int64_t unix_seconds);
int64_t from_save_seconds(int64_t saved_seconds);

}  // namespace sched
