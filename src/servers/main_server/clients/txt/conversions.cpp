// conversions.cpp -- leading numbers of words, range-checked.
#include "conversions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// Reads [sign]digits at pos. Returns false when no digit follows; sets
// overflow when the value exceeds what int64_t holds.
bool read_integer(const std::string& s, std::size_t& pos, int64_t& value, bool& overflow) {
  // pos moves only when a number is read, so a false return leaves the caller's position, value
  // and overflow untouched.
  std::size_t p = pos;
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  if (p >= s.size() || !std::isdigit(static_cast<unsigned char>(s[p]))) return false;
  // Gathered as a negative number, which reaches the lowest int64_t too.
  int64_t v = 0;
  overflow = false;
  for (; p < s.size() && std::isdigit(static_cast<unsigned char>(s[p])); ++p) {
    const int d = s[p] - '0';
    // This keeps v * 10 - d from going below the lowest int64_t, with the bound rounded up by
    // C++'s truncating division. Once overflow is set, v stops changing but the rest of the digits
    // are still consumed, so pos ends after the whole run.
    if (v < (std::numeric_limits<int64_t>::min() + d) / 10) overflow = true;
    if (!overflow) v = v * 10 - d;
  }
  if (!negative) {
    // The lowest int64_t has no positive counterpart. Its digits without a sign gather to exactly
    // that value and are refused here, while the same digits after '-' pass.
    if (v == std::numeric_limits<int64_t>::min()) overflow = true;
    v = -v;
  }
  value = overflow ? 0 : v;
  pos = p;
  return true;
}

std::string range_problem(const std::string& field, const std::string& word, int64_t min,
                          int64_t max) {
  return field + " " + word + " is out of range (" + std::to_string(min) + " to " +
         std::to_string(max) + ")";
}

// Where the decimal number at the start of word ends: [sign] digits
// [. digits] [e [sign] digits], the exponent only when it has a digit.
// digits counts the digits before the exponent; 0 means no number.
std::size_t decimal_number_end(const std::string& word, std::size_t& digits) {
  auto digit = [&word](std::size_t p) {
    return p < word.size() && std::isdigit(static_cast<unsigned char>(word[p]));
  };
  std::size_t p = 0;
  if (p < word.size() && (word[p] == '+' || word[p] == '-')) ++p;
  digits = 0;
  while (digit(p)) ++p, ++digits;
  if (p < word.size() && word[p] == '.') {
    ++p;
    while (digit(p)) ++p, ++digits;
  }
  // An 'e' without a digit after its optional sign ends the number before the 'e': "1.5e" ends at
  // 3 and "2e+x" at 1. A lone sign or "." gives digits 0, which callers check instead of p.
  if (digits == 0 || p >= word.size() || (word[p] != 'e' && word[p] != 'E')) return p;
  std::size_t q = p + 1;
  if (q < word.size() && (word[q] == '+' || word[q] == '-')) ++q;
  if (!digit(q)) return p;
  while (digit(q)) ++q;
  return q;
}

// True when the word, after a sign, begins as atof's infinity or
// not-a-number does.
bool names_non_finite(const std::string& word) {
  // This looks at up to three characters after one optional sign, lowercased, so "-Infinity" and
  // "NaN(1)" both match.
  std::string rest = word.substr(word[0] == '+' || word[0] == '-' ? 1 : 0, 3);
  for (char& c : rest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return rest == "inf" || rest == "nan";
}

}  // namespace

Converted<int64_t> leading_integer(const std::string& word, int64_t min, int64_t max,
                                   const std::string& field) {
  Converted<int64_t> r;
  std::size_t pos = 0;
  int64_t v = 0;
  bool overflow = false;
  // A word with no leading number counts as 0 and is still range-checked, so "ab" is refused when
  // 0 lies outside [min, max]. With "12ab", the 12 is kept and the rest is ignored.
  if (!read_integer(word, pos, v, overflow)) v = 0;
  if (overflow || v < min || v > max) {
    r.problem = range_problem(field, word, min, max);
    return r;
  }
  r.ok = true;
  r.value = v;
  return r;
}

Converted<float> leading_fraction(const std::string& word, const std::string& field) {
  Converted<float> r;
  // Only a decimal number counts: strtod alone would also read "inf", "nan"
  // and hexadecimal forms.
  std::size_t digits = 0;
  // A hexadecimal word such as "0x1p3" stops after its "0" and reads as 0, not as the 8 that
  // strtod would read from the whole word.
  const std::size_t end = decimal_number_end(word, digits);
  if (digits == 0) {
    // What atof would read as infinity or not-a-number is refused, not 0.
    if (names_non_finite(word)) {
      r.problem = field + " " + word + " is not a finite number";
      return r;
    }
    r.ok = true;
    return r;  // no number: 0
  }
  const std::string number = word.substr(0, end);
  const double d = std::strtod(number.c_str(), nullptr);
  // The value is checked as a double before narrowing, so "1e39" is refused instead of becoming a
  // float infinity.
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) {
    r.problem = field + " " + word + " is out of range (a float is at most " +
                "3.40282e+38 in size)";
    return r;
  }
  r.ok = true;
  r.value = static_cast<float>(d);
  return r;
}

Converted<Triple> scan_triple(const std::string& word, char sep, const std::string& field) {
  Converted<Triple> r;
  int16_t* fields[] = {&r.value.first, &r.value.second, &r.value.third};
  std::size_t pos = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      // A missing separator or a non-number ends the scan without error. "12:30" gives 12, 30, 0,
      // "12:x" gives 12, 0, 0, and an empty word gives 0, 0, 0.
      if (pos >= word.size() || word[pos] != sep) break;
      ++pos;
    }
    int64_t v = 0;
    bool overflow = false;
    if (!read_integer(word, pos, v, overflow)) break;
    if (overflow || v < std::numeric_limits<int16_t>::min() ||
        v > std::numeric_limits<int16_t>::max()) {
      r.problem = range_problem(field, word, std::numeric_limits<int16_t>::min(),
                                std::numeric_limits<int16_t>::max());
      return r;
    }
    *fields[k] = static_cast<int16_t>(v);
  }
  r.ok = true;
  return r;
}

namespace {

// The word as count_min to 3 runs of digits separated by sep, nothing else.
bool digit_fields(const std::string& word, char sep, int count_min, std::vector<int>& out) {
  out.clear();
  std::size_t pos = 0;
  for (;;) {
    std::size_t p = pos;
    while (p < word.size() && std::isdigit(static_cast<unsigned char>(word[p]))) ++p;
    // Each run has one to four digits, which keeps stoi within int and allows a four-digit year.
    // Two separators together, or a separator at either end, fail here.
    if (p == pos || p - pos > 4) return false;
    out.push_back(std::stoi(word.substr(pos, p - pos)));
    if (p == word.size()) return static_cast<int>(out.size()) >= count_min;
    // A fourth field fails, so "1:2:3:4" is no time.
    if (word[p] != sep || out.size() == 3) return false;
    pos = p + 1;
  }
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in(int month, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must lie in 1 to 12; calendar_date checks that first through the order of its && terms.
  return month == 2 && leap(year) ? 29 : days[month - 1];
}

bool time_of_day(const std::vector<int>& t) {
  // t holds two or three values because of digit_fields' count_min; seconds are checked only when
  // present.
  return t[0] <= 23 && t[1] <= 59 && (t.size() < 3 || t[2] <= 59);
}

bool calendar_date(const std::vector<int>& d) {
  // A year divisible by 100 but not by 400 is no leap year, so day 29 of month 2 fails in it.
  return d[2] >= 1000 && d[1] >= 1 && d[1] <= 12 && d[0] >= 1 && d[0] <= days_in(d[1], d[2]);
}

}  // namespace

Converted<When> read_when(const std::string& time_word, const std::string& date_word) {
  Converted<When> r;
  // Both scans come first, so a number too big for a 16-bit field is reported as out of range
  // before any complaint about the form.
  const Converted<Triple> hms = scan_triple(time_word, ':', "time");
  if (!hms.ok) {
    r.problem = hms.problem;
    return r;
  }
  const Converted<Triple> dmy = scan_triple(date_word, '/', "date");
  if (!dmy.ok) {
    r.problem = dmy.problem;
    return r;
  }
  std::vector<int> t, d;
  const bool time_form = digit_fields(time_word, ':', 2, t) && time_of_day(t);
  const bool date_form = digit_fields(date_word, '/', 3, d);
  // The all-zero time and date skip the calendar check, which would reject day, month and year 0.
  const bool now = time_form && date_form && d[0] == 0 && d[1] == 0 && d[2] == 0 &&
                   t[0] == 0 && t[1] == 0 && (t.size() < 3 || t[2] == 0);
  if (!time_form) {
    r.problem = "time " + time_word +
                " is not a time of day; the form is HH:MM:SS (hours 0 to 23, minutes and seconds "
                "0 to 59)";
    return r;
  }
  if (!now && !(date_form && calendar_date(d))) {
    r.problem = "date " + date_word + " is not a date; the form is DD/MM/YYYY (for example 31/12/2098)";
    return r;
  }
  r.ok = true;
  // The date word is day/month/year, so its third field fills year and its first fills day.
  r.value = {dmy.value.third, dmy.value.second, dmy.value.first,
             hms.value.first, hms.value.second, hms.value.third};
  return r;
}

Converted<int64_t> mode_number(const std::string& word) {
  std::size_t pos = 0;
  int64_t v = 0;
  bool overflow = false;
  // Without this check a word of letters would read as 0 and get leading_integer's range message
  // instead of the list of modes.
  if (!read_integer(word, pos, v, overflow)) {
    Converted<int64_t> r;
    r.problem = "mode " + word +
                " is not a number; the mode is 0 (no rights), 1 (read), 2 (write) or 3 (read and "
                "write)";
    return r;
  }
  // The word is read again, now against the int32 range: "3rw" gives 3 and anything beyond
  // 2147483647 is refused.
  return leading_integer(word, std::numeric_limits<int32_t>::min(),
                         std::numeric_limits<int32_t>::max(), "mode");
}
