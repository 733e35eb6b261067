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

// A play or lock time from its two words, in the forms HH:MM:SS (or HH:MM)
// and DD/MM/YYYY, a date of the calendar; 0:0:0 0/0/0 passes too, which the
// server reads as now. A number beyond a 16-bit field is refused first,
// then a word in another form, with the form expected.
struct When {
  int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
Converted<When> read_when(const std::string& time_word, const std::string& date_word);

// An access mode: the leading integer of the word as a long, refused when
// the word does not begin with a number (a word of letters is no mode).
Converted<int64_t> mode_number(const std::string& word);
