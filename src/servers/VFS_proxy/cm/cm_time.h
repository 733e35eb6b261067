// cm_time.h -- the content manager's {sec, nsec} against the RPC layer's
// {sec, usec} time-outs.
#pragma once

#include "cm_prot.h"

#include "rpc_client.h"

// Nanoseconds become microseconds, the remainder dropped (toward zero), and
// a whole second of them carries. False for a time the handle cannot take
// and give back (below zero, seconds beyond an int).
inline bool cm_timeval_of(const CMTime& t, struct timeval& tv) {
  return rpc::timeval_of(t.sec, t.nsec, tv);
}

inline CMTime cm_time_of(const struct timeval& tv) {
  CMTime t;
  rpc::split_timeval(tv, t.sec, t.nsec);
  return t;
}
