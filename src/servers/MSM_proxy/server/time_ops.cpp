// time_ops.cpp -- the entry object's time arithmetic: the library's time
// functions on converted values, local to the gateway. A value the library
// cannot take is refused with BAD_PARAM before the call, since these
// operations declare no exception of their own.
#include "Playgate_i.h"

#include "msm_time.h"
#include "utils.h"

#include <cmath>

namespace {

// BAD_PARAM with COMPLETED_NO tells the client that the library was never called.
[[noreturn]] void bad_param() { throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO); }

// Accepts every convertible time, reserved constants included, e.g. a TIME_CONSTS value of
// TIME_CURRENT gives MSMTIME_CURRENT.
MsmTime any_time(const Playgate::TimeU& t) {
  MsmTime out{};
  if (!Utils::timeU2msmTime(t, out)) bad_param();
  return out;
}

// Also refuses a pair whose MSMTIME_TYPE is not normal, so the arithmetic operations only get
// ordinary times.
MsmTime normal_time(const Playgate::TimeU& t) {
  MsmTime out = any_time(t);
  if (MSMTIME_TYPE(out) != MSMTIMETYPE_NORMAL) bad_param();
  return out;
}

}  // namespace

Playgate::TimeU Playgate_i::timeOfDay() { return Utils::msmTime2timeU(msmTimeOfDay()); }

// Only this operation takes any_time, so it alone passes a pair that is not of normal type to the
// library.
char* Playgate_i::timeToDate(const Playgate::TimeU& time) {
  char buffer[200];
  const char* text = msmTimeToDate(any_time(time), buffer, sizeof buffer);
  // string_dup copies the text while buffer is still in scope, so the returned string does not
  // depend on the stack buffer.
  return CORBA::string_dup(text);
}

CORBA::Double Playgate_i::timeToDouble(const Playgate::TimeU& time) {
  return msmTimeToDouble(normal_time(time));
}

Playgate::TimeU Playgate_i::timeFromDouble(CORBA::Double seconds) {
  // isnan is needed because NaN compares false with 0.0 and would pass the sign test alone; e.g.
  // -0.5 and NaN both raise BAD_PARAM.
  if (std::isnan(seconds) || seconds < 0.0) bad_param();
  return Utils::msmTime2timeU(msmTimeFromDouble(seconds));
}

Playgate::LongLong Playgate_i::timeToLongLongNsec(const Playgate::TimeU& time) {
  return Utils::ll2LL(msmTimeToLongLongNsec(normal_time(time)));
}

Playgate::TimeU Playgate_i::timeFromLongLongNsec(const Playgate::LongLong& value) {
  // The two words are joined into one signed count first, so any value with a negative high word
  // is refused, e.g. high -1 and low 0, which is -4294967296.
  const int64_t count = Utils::LL2ll(value);
  if (count < 0) bad_param();
  return Utils::msmTime2timeU(msmTimeFromLongLongNsec(count));
}

Playgate::TimeU Playgate_i::timeDurationToTOD(const Playgate::TimeU& duration) {
  return Utils::msmTime2timeU(msmTimeDurationToTOD(normal_time(duration)));
}

Playgate::TimeU Playgate_i::timeAdd(const Playgate::TimeU& t1, const Playgate::TimeU& t2) {
  // t1 is converted before t2, so when both are bad the failure is t1's; either way the library is
  // not called.
  const MsmTime a = normal_time(t1), b = normal_time(t2);
  return Utils::msmTime2timeU(msmTimeAdd(a, b));
}

Playgate::TimeU Playgate_i::timeSub(const Playgate::TimeU& t1, const Playgate::TimeU& t2) {
  const MsmTime a = normal_time(t1), b = normal_time(t2);
  return Utils::msmTime2timeU(msmTimeSub(a, b));
}

Playgate::TimeU Playgate_i::timeDist(const Playgate::TimeU& t1, const Playgate::TimeU& t2) {
  const MsmTime a = normal_time(t1), b = normal_time(t2);
  return Utils::msmTime2timeU(msmTimeDist(a, b));
}

CORBA::Long Playgate_i::timeCmp(const Playgate::TimeU& t1, const Playgate::TimeU& t2) {
  const MsmTime a = normal_time(t1), b = normal_time(t2);
  return msmTimeCmp(a, b);
}

Playgate::TimeU Playgate_i::timeMin(const Playgate::TimeU& t1, const Playgate::TimeU& t2) {
  const MsmTime a = normal_time(t1), b = normal_time(t2);
  return Utils::msmTime2timeU(msmTimeMin(a, b));
}

Playgate::TimeU Playgate_i::timeMax(const Playgate::TimeU& t1, const Playgate::TimeU& t2) {
  const MsmTime a = normal_time(t1), b = normal_time(t2);
  return Utils::msmTime2timeU(msmTimeMax(a, b));
}
