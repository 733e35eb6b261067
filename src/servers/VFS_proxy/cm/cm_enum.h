// cm_enum.h -- an XDR enum's four bytes as the int they carry, both ways.
// The peer may send any value, and C++ must not load or store an
// out-of-range value through the enum type itself.
#pragma once

#include <cstring>

template <typename Enum>
int cm_enum_value(const Enum& e) {
  static_assert(sizeof(Enum) == sizeof(int), "XDR enums are four bytes");
  int v;
  std::memcpy(&v, &e, sizeof v);
  return v;
}

template <typename Enum>
void cm_enum_set(Enum& e, int v) {
  static_assert(sizeof(Enum) == sizeof(int), "XDR enums are four bytes");
  std::memcpy(&e, &v, sizeof v);
}
