// ns_name_fuzz.cpp -- naming-service names read from any text, and written.
#include "ns_name.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // cut at a NUL, as callers do
  CosNaming::Name_var name = createNSName(text.c_str());
  std::ostringstream out;
  out << name;
  return 0;
}
