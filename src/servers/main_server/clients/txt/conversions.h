// conversions.h -- argument words turned into the numbers and times of the
// calls, each checked against the range of the field it fills.
#pragma once

#include <cstdint>
#include <string>

// A number read from a word, or the text that says why it cannot be sent.
template <typename T>
struct Converted {
  bool ok = false;
  T value{};
  std::string problem;  // when !ok: "<field> <word> ..." for the user
};

// The longest leading decimal integer of the word (optional sign); 0 when
// the word does not begin with one, so "12ab" is 12 and "ab" is 0. Refused
// when it lies outside [min, max].
Converted<int64_t> leading_integer(const std::string& word, int64_t min, int64_t max,
                                   const std::string& field);

// The longest leading decimal floating-point number of the word, 0 when
// none, as a float. Refused when it is not finite or beyond a float's range.
Converted<float> leading_fraction(const std::string& word, const std::string& field);

// Up to three integers separated by sep, as "%d:%d:%d" scans a time word or
// "%d/%d/%d" a date word; a number that is missing reads as 0. Refused when
// a number does not fit a 16-bit field.
struct Triple {
  int16_t first = 0, second = 0, third = 0;
};
Converted<Triple> scan_triple(const std::string& word, char sep, const std::string& field);
