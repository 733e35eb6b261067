// gateway_words.cpp -- the gateways' naming-service words.
#include "gateway_words.h"

// Equal given() results for -f and -i mean both or neither, so exactly one of them must be
// present; on any failed test out stays untouched.
bool read_gateway_naming(const OptionWords& words, GatewayNaming& out) {
  if (!words.given('n') || !words.given('k') || words.given('f') == words.given('i')) return false;
  out.ns_name = words.value('n');
  out.kill_name = words.value('k');
  out.reference_file = words.value('f');
  out.from_file = words.given('f');
  out.reference = words.value('i');
  out.rebind = words.count('e');
  return true;
}
