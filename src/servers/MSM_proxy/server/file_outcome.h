// file_outcome.h -- a failed operation on one of the gateway's files raised
// as the Reject of its code and reason.
#pragma once

#include "outcome.h"
#include "utils.h"

inline void pass_on(const pgfiles::Outcome& outcome) {
  if (!outcome.ok())
    Utils::reject(static_cast<Playgate::RejectType>(outcome.code), outcome.reason);
}
