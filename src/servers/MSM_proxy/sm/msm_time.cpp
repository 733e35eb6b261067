// msm_time.cpp -- the stream manager's time arithmetic, conversions and text
// forms. Sums are computed in 64 bits, so no operand overflows; every
// operand outside a function's domain gives its error result.
#include "msm_time.h"

#include <sys/time.h>

#include <climits>
#include <cstdio>
#include <ctime>

namespace {

// Nanoseconds per second; a normal time's nsec lies from 0 to billion - 1.
constexpr long long billion = 1000000000LL;

// Every arithmetic and conversion function tests this first and gives its error result for
// anything else.
bool normal(const MsmTime& t) { return MSMTIME_TYPE(t) == MSMTIMETYPE_NORMAL; }

// Both operands are normal and the seconds fit: the 64-bit pair as a time.
MsmTime make(long long sec, long long nsec) {
  // Callers range-check first, seconds from 0 to INT_MAX and nsec below billion, so the narrowing
  // casts keep the values.
  MsmTime t;
  t.sec = static_cast<int>(sec);
  t.nsec = static_cast<int>(nsec);
  return t;
}

const char* const dayName[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const monthName[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Smallest buffer that msmTimeToDate and msmMpToName write into; a smaller one gets "Buffer Too
// Short".
constexpr std::size_t min_buffer = 80;

}  // namespace

MsmTimeType MSMTIME_TYPE(MsmTime time) {
  if (time.sec >= 0 && time.nsec >= 0 && time.nsec < billion) return MSMTIMETYPE_NORMAL;
  // -INT_MIN has no int: that pair is simply bad.
  if (time.sec == time.nsec && time.sec < 0 && time.sec != INT_MIN) return -time.sec;
  return MSMTIMETYPE_BAD;
}

MsmTime msmTimeOfDay() {
  struct timeval tv{};
  if (gettimeofday(&tv, nullptr) != 0 || tv.tv_sec < 0 || tv.tv_sec > INT_MAX)
    return MSMTIME_BADTIME;
  // Microseconds scaled to nanoseconds: 250000 us gives nsec 250000000.
  return make(tv.tv_sec, static_cast<long long>(tv.tv_usec) * 1000);
}

MsmTime msmTimeDurationToTOD(MsmTime duration) { return msmTimeAdd(duration, msmTimeOfDay()); }

MsmTime msmTimeAdd(MsmTime t1, MsmTime t2) {
  if (!normal(t1) || !normal(t2)) return MSMTIME_BADTIME;
  long long sec = static_cast<long long>(t1.sec) + t2.sec;
  long long nsec = static_cast<long long>(t1.nsec) + t2.nsec;
  // One carry is enough because each nsec is below billion, so their sum stays below two billion.
  if (nsec >= billion) {
    nsec -= billion;
    ++sec;
  }
  // Saturates rather than wraps: INT_MAX seconds plus one second gives MSMTIME_MAXTIME.
  if (sec > INT_MAX) return MSMTIME_MAXTIME;
  return make(sec, nsec);
}

MsmTime msmTimeSub(MsmTime t1, MsmTime t2) {
  if (!normal(t1) || !normal(t2)) return MSMTIME_BADTIME;
  long long sec = static_cast<long long>(t1.sec) - t2.sec;
  long long nsec = static_cast<long long>(t1.nsec) - t2.nsec;
  if (nsec < 0) {
    nsec += billion;
    --sec;
  }
  // A later t2 clamps to MSMTIME_ZERO: 1 s minus 2 s gives zero.
  if (sec < 0) return MSMTIME_ZERO;
  return make(sec, nsec);
}

MsmTime msmTimeDist(MsmTime t1, MsmTime t2) {
  if (!normal(t1) || !normal(t2)) return MSMTIME_BADTIME;
  // Subtracts the earlier time from the later, so the clamp in msmTimeSub never applies.
  return msmTimeCmp(t1, t2) <= 0 ? msmTimeSub(t2, t1) : msmTimeSub(t1, t2);
}

int msmTimeCmp(MsmTime t1, MsmTime t2) {
  // Any non-normal operand compares as equal.
  if (!normal(t1) || !normal(t2)) return 0;
  // Both seconds are >= 0, so their difference fits an int.
  if (t1.sec != t2.sec) return t1.sec - t2.sec;
  return t1.nsec - t2.nsec;
}

MsmTime msmTimeMin(MsmTime t1, MsmTime t2) {
  if (!normal(t1) || !normal(t2)) return MSMTIME_BADTIME;
  // On equal times t2 is returned, and msmTimeMax does the same.
  return msmTimeCmp(t1, t2) < 0 ? t1 : t2;
}

MsmTime msmTimeMax(MsmTime t1, MsmTime t2) {
  if (!normal(t1) || !normal(t2)) return MSMTIME_BADTIME;
  return msmTimeCmp(t1, t2) > 0 ? t1 : t2;
}

double msmTimeToDouble(MsmTime time) {
  // Normal times are never negative, so -1.0 marks a bad input without ambiguity.
  if (!normal(time)) return -1.0;
  return time.sec + time.nsec / 1e9;
}

MsmTime msmTimeFromDouble(double seconds) {
  // The negated test also refuses NaN; 2^31 seconds and more have no time.
  if (!(seconds >= 0.0) || !(seconds < 2147483648.0)) return MSMTIME_BADTIME;
  long long sec = static_cast<long long>(seconds);
  long long nsec = static_cast<long long>((seconds - static_cast<double>(sec)) * 1e9);
  // Carries a fraction that rounds up to a whole second into the seconds.
  if (nsec >= billion) {
    nsec = 0;
    ++sec;
  }
  if (sec > INT_MAX) return MSMTIME_BADTIME;
  return make(sec, nsec);
}

long long msmTimeToLongLongNsec(MsmTime time) {
  if (!normal(time)) return -1;
  return static_cast<long long>(time.sec) * billion + time.nsec;
}

MsmTime msmTimeFromLongLongNsec(long long nsec) {
  // For example, 1500000000 ns gives sec 1 and nsec 500000000; more than INT_MAX whole seconds is
  // bad.
  if (nsec < 0 || nsec / billion > INT_MAX) return MSMTIME_BADTIME;
  const long long sec = nsec / billion;
  return make(sec, nsec - sec * billion);
}

const char* msmTimeToDate(MsmTime time, char* buffer, std::size_t length) {
  const MsmTimeType type = MSMTIME_TYPE(time);
  if (type == MSMTIMETYPE_CURRENT) return "CURRENT";
  if (type != MSMTIMETYPE_NORMAL) return "BAD MSMTIME!";
  if (time.sec == MSMTIME_MAXTIME.sec && time.nsec == MSMTIME_MAXTIME.nsec) return "MAXTIME";
  if (!buffer || length < min_buffer) return "Buffer Too Short";

  long long s = time.sec;
  // Hundredths, rounded half up; 999999999 ns rounds to 100, which carries into the seconds and
  // leaves 0.
  int h = static_cast<int>((time.nsec + 5000000LL) / 10000000LL);
  if (h >= 100) {
    ++s;
    h = 0;
  }
  // Up to a million seconds, the value prints as a duration, so 3725 s with nsec 0 gives "1H 02M
  // 05.00S"; beyond that, it prints as a local calendar date.
  if (s <= 1000000) {
    const long hours = static_cast<long>(s / 3600);
    const long minutes = static_cast<long>((s - hours * 3600LL) / 60);
    const long secs = static_cast<long>(s - hours * 3600LL - minutes * 60LL);
    std::snprintf(buffer, length, "%ldH %02ldM %02ld.%02dS", hours, minutes, secs, h);
    return buffer;
  }
  const time_t when = static_cast<time_t>(s);
  struct tm tm{};
  // The range test guards the day and month table lookups below.
  if (!localtime_r(&when, &tm) || tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 ||
      tm.tm_mon > 11)
    return "BAD MSMTIME!";
  // Hour 0 prints as 12 AM and hour 13 as 1 PM.
  const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  std::snprintf(buffer, length, "%.3s %.3s %2d, %4d %02d:%02d:%02d.%02d %.2s %.35s",
                dayName[tm.tm_wday], monthName[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900, hour12,
                tm.tm_min, tm.tm_sec, h, tm.tm_hour < 12 ? "AM" : "PM",
                tm.tm_zone ? tm.tm_zone : "");
  return buffer;
}

MsmPlayer* msmTimeToMsmPlayer(MsmTime time, MsmPlayer* player) {
  if (!player) return player;
  long long n = msmTimeToLongLongNsec(time);
  // Eleven groups of seven bits, lowest group first, each byte with its top bit set, then byte 11
  // zero; 300 gives 0xAC, 0x82 and then 0x80s, and a bad time, -1, gives eleven 0xFF bytes.
  for (int i = 0; i < 11; ++i) {
    (*player)[i] = static_cast<char>((static_cast<unsigned long long>(n) & 0x7F) | 0x80);
    // A shift that keeps the sign, written so that it is defined for negatives.
    n = n < 0 ? ~(~n >> 7) : n >> 7;
  }
  (*player)[11] = 0;
  return player;
}

const char* msmMpToName(const MsmPlayer player, char* buffer, std::size_t length) {
  if (!buffer || length < min_buffer) return "Buffer Too Short";
  // Seventy-seven bits into sixty-four: unsigned, so that the top ones wrap.
  unsigned long long u = 0;
  // Reads bytes 10 down to 0, undoing msmTimeToMsmPlayer's order; byte 11 is not read.
  for (int i = 10; i >= 0; --i)
    u = (u << 7) | (static_cast<unsigned char>(player[i]) & 0x7FU);
  // Converts two's complement without an out-of-range cast: an all-ones u gives ~u = 0 and so -1.
  const long long n = u <= static_cast<unsigned long long>(LLONG_MAX)
                          ? static_cast<long long>(u)
                          : -static_cast<long long>(~u) - 1;
  std::snprintf(buffer, length, "%lld", n);
  return buffer;
}
