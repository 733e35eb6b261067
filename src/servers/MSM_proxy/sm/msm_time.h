// msm_time.h -- the stream manager's time arithmetic, conversions and text
// forms, and the packing of a player id from a time. Pure functions: an
// operand outside a function's domain gives its error result, never a stop.
#pragma once

#include "msm_prot.h"

#include <cstddef>

inline constexpr MsmTime MSMTIME_BADTIME = {-1, -1};
inline constexpr MsmTime MSMTIME_CURRENT = {-2, -2};
inline constexpr MsmTime MSMTIME_ZERO = {0, 0};
inline constexpr MsmTime MSMTIME_MAXTIME = {2147483647, 999999999};
inline constexpr MsmTime MSMTIME_MINTIME = {0, 1};
inline constexpr MsmTime MSMTIME_PLAYTHRU = {360000, 0};

// MSMTIMETYPE_NORMAL (0) for sec >= 0 and 0 <= nsec < 10^9; -sec for the
// symbolic pairs sec == nsec < 0 (1 bad, 2 current, ...); else 1 (bad).
MsmTimeType MSMTIME_TYPE(MsmTime time);

// Error results: MSMTIME_BADTIME for a time, -1.0, -1, and 0 for msmTimeCmp.
MsmTime msmTimeOfDay();
MsmTime msmTimeDurationToTOD(MsmTime duration);
MsmTime msmTimeAdd(MsmTime t1, MsmTime t2);   // saturates at MSMTIME_MAXTIME
MsmTime msmTimeSub(MsmTime t1, MsmTime t2);   // saturates at MSMTIME_ZERO
MsmTime msmTimeDist(MsmTime t1, MsmTime t2);
int msmTimeCmp(MsmTime t1, MsmTime t2);       // < 0, 0, > 0
MsmTime msmTimeMin(MsmTime t1, MsmTime t2);
MsmTime msmTimeMax(MsmTime t1, MsmTime t2);
double msmTimeToDouble(MsmTime time);
// Values of 2^31 seconds or more (and NaN) give MSMTIME_BADTIME.
MsmTime msmTimeFromDouble(double seconds);
long long msmTimeToLongLongNsec(MsmTime time);
// Counts whose seconds exceed 2^31 - 1 give MSMTIME_BADTIME.
MsmTime msmTimeFromLongLongNsec(long long nsec);
// "CURRENT", "BAD MSMTIME!", "MAXTIME" and "Buffer Too Short" (length < 80)
// are constant texts of the library; otherwise the text is written into the
// buffer (a duration up to 1,000,000 s, else a local date) and it is returned.
const char* msmTimeToDate(MsmTime time, char* buffer, std::size_t length);
MsmPlayer* msmTimeToMsmPlayer(MsmTime time, MsmPlayer* player);
// The nanosecond count packed in the id, in decimal; "Buffer Too Short" for
// a length below 80.
const char* msmMpToName(const MsmPlayer player, char* buffer, std::size_t length);
