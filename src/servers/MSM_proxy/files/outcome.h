// outcome.h -- the result of an operation on one of playgate's files: the
// reason code a client sees in Reject and its text, as plain values, so that
// the servants only hand them on.
#pragma once

#include <functional>
#include <string>

namespace pgfiles {

// The reason codes these files report (their ordinals in RejectType).
enum Code : int {
  kSuccess = 0,
  kFailed = 1,
  kBadArg = 2,
  kNoMem = 3,
  kNoSuchPlayer = 7,
  kAuthFailed = 19,
  kPlayerActive = 57,
  kUnknownUser = 58,
  kBadFileOp = 59,
  kFileOpenFailed = 60,
  kFileCorrupt = 61,
  kAlreadyExists = 62,
};

struct Outcome {
  int code = kSuccess;
  std::string reason;

  bool ok() const { return code == kSuccess; }
  static Outcome success() { return {}; }
  static Outcome failure(int c, std::string text) { return {c, std::move(text)}; }
};

// Where the operator's trace lines go, one line per call (no line end).
using Trace = std::function<void(const std::string&)>;

}  // namespace pgfiles
