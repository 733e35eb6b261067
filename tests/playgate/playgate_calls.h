// playgate_calls.h -- what the playgate tests hand to its interface and take
// back from it: times of either kind, and the code of a Reject.
#pragma once

#include "MSM.hh"
#include "raised.h"

#include <functional>
#include <string>
#include <utility>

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

// "{sec,nsec}" or the constant's name, to compare and to show.
inline std::string shown(const Playgate::TimeU& t) {
  static const char* const names[] = {"BADTIME", "CURRENT", "ZERO", "MAXTIME", "MINTIME", "PLAYTHRU"};
  if (t._d() == Playgate::TIME_CONSTS) return names[t.consts()];
  return "{" + std::to_string(t.var().sec) + "," + std::to_string(t.var().nsec) + "}";
}

// The Reject a call raised: {-1, ""} when it raised none.
inline std::pair<int, std::string> outcome(const std::function<void()>& call) {
  try {
    call();
  } catch (const Playgate::Reject& r) {
    return {static_cast<int>(r.code), r.reason.in()};
  }
  return {-1, ""};
}

}  // namespace pg_test
