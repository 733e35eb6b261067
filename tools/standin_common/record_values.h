// record_values.h -- the stand-ins' plain values from their records and
// back: fixed-size ids and handles from their bytes, and times of seconds
// and nanoseconds.
#pragma once

#include <cstring>

namespace standin {

// An id or handle (a std::array of bytes) from a record's field of its size.
template <typename Id>
Id id_from(const char* bytes) {
  Id id{};
  std::memcpy(id.data(), bytes, id.size());
  return id;
}

// A time between a record and a store's own: both have sec and nsec.
template <typename To, typename From>
To time_as(const From& t) {
  To out{};
  out.sec = t.sec;
  out.nsec = t.nsec;
  return out;
}

}  // namespace standin
