// gateway_words.h -- the naming-service words that filegate and playgate
// both take: -n the entry's name, -k the shut-down object's name, -f a file
// holding the root reference or -i the reference itself, -e to rebind.
#pragma once

#include "cmdline.h"

#include <string>

struct GatewayNaming {
  std::string ns_name;         // -n: name of the entry object
  std::string kill_name;       // -k: name of the shut-down object
  std::string reference_file;  // -f: file whose first word is the root reference
  bool from_file = false;      // -f was given (its argument may be empty)
  std::string reference;       // -i: the root reference itself
  int rebind = 0;              // number of -e options; not 0 means rebind
};

// Takes them from words read with an option string that holds "n:k:f:i:e".
// False, and out untouched, when -n or -k is missing, or -f and -i are both
// given or both missing.
bool read_gateway_naming(const OptionWords& words, GatewayNaming& out);
