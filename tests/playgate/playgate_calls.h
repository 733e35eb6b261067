// playgate_calls.h -- what the playgate tests hand to its interface and take
// back from it: times of either kind, and the code of a Reject.
#pragma once

#include "MSM.hh"
#include "raised.h"

#include <string>

namespace pg_test {

inline Playgate::TimeU var_time(CORBA::Long sec, CORBA::Long nsec) {
  Playgate::TimeU u;
  Playgate::Time t{sec, nsec};
  u.var(t);
  return u;
}

inline Playgate::TimeU constant_time(Playgate::TimeConsts c) {
  Playgate::TimeU u;
  u.consts(c);
  return u;
}

// The code of the Reject that call raises, or -1 when it raises none.
template <typename F>
int reject_code(F call, std::string* reason = nullptr) {
  return bed::raised_code<Playgate::Reject>(call, reason, -1);
}

}  // namespace pg_test
