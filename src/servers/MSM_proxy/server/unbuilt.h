// unbuilt.h -- what an operation answers while its logic is not in place:
// the stream manager's own code for a feature it does not have.
#pragma once

#include "utils.h"

[[noreturn]] inline void unbuilt() {
  Utils::reject(Playgate::REJECT_FEATURE_UNIMPLEMENTED, "FEATURE UNIMPLEMENTED");
}
