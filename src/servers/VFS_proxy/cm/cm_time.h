// cm_time.h -- the content manager's {sec, nsec} against the RPC layer's
// {sec, usec} time-outs.
#pragma once

#include "cm_prot.h"

#include <sys/time.h>

// Nanoseconds become microseconds, the remainder dropped (toward zero).
inline struct timeval cm_timeval_of(const CMTime& t) {
  struct timeval tv;
  tv.tv_sec = t.sec;
  tv.tv_usec = t.nsec / 1000;
  return tv;
}

inline CMTime cm_time_of(const struct timeval& tv) {
  CMTime t;
  t.sec = static_cast<int>(tv.tv_sec);
  t.nsec = static_cast<int>(tv.tv_usec * 1000);
  return t;
}
