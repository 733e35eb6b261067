// raised.h -- the code and reason of a declared exception a call raises, for
// the gateways' tests (each gateway's exception has a code and a reason).
#pragma once

#include <string>

namespace bed {

// The code of the E that call raises, its reason into *reason; none when
// call raises none.
template <typename E, typename Call>
int raised_code(Call call, std::string* reason, int none) {
  try {
    call();
  } catch (const E& e) {
    if (reason) *reason = e.reason.in();
    return static_cast<int>(e.code);
  }
  return none;
}

}  // namespace bed
