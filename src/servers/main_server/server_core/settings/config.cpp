// config.cpp -- the reading of "main_server.conf" (its keys are in the
// settings table) with strict values.
#include "config.h"

#include "save_format.h"
#include "settings_table.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <thread>

namespace {

std::vector<std::string> tokens(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = line.find_first_not_of("= ", at)) != std::string::npos) {
    const std::size_t end = line.find_first_of("= ", at);
    out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end;
  }
  return out;
}

// The token as atoi(3) reads its start: white space, one sign, digits; but
// the digits must run to its end, so a NUL byte or anything else after them
// refuses it rather than being dropped unseen.
bool parse_int(const std::string& t, int& out) {
  std::string_view digits = t;
  const std::size_t first = digits.find_first_not_of(" \t\n\v\f\r");
  digits.remove_prefix(first == std::string_view::npos ? digits.size() : first);
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
  const auto v = whole_integer(digits);
  if (!v || *v < -2147483648LL || *v > 2147483647LL) return false;
  out = static_cast<int>(*v);
  return true;
}

// parse_int's token, or one with s, m or h after it: that many seconds,
// minutes or hours, in seconds.
bool parse_seconds(const std::string& t, int& out) {
  if (parse_int(t, out)) return true;
  if (t.size() < 2) return false;
  const char unit = t.back();
  const long long scale = unit == 'h' ? 3600 : unit == 'm' ? 60 : unit == 's' ? 1 : 0;
  int count = 0;
  if (scale == 0 || !parse_int(t.substr(0, t.size() - 1), count)) return false;
  const long long v = count * scale;
  if (v < -2147483648LL || v > 2147483647LL) return false;
  out = static_cast<int>(v);
  return true;
}

bool parse_float(const std::string& t, float& out) {
  std::istringstream s(t);
  s.imbue(std::locale::classic());
  float v = 0;
  s >> v;
  if (t.empty() || s.fail() || !s.eof() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

struct Word {
  const char* text;
  pr_type value;
};

bool parse_word(const std::string& t, const std::vector<Word>& words, pr_type& out) {
  for (const Word& w : words)
    if (t == w.text) {
      out = w.value;
      return true;
    }
  return false;
}

const char* word_of(pr_type p) {
  switch (p) {
    case LINEAR: return "LINEAR";
    case ARCTG: return "ARCTG";
    case GAP: return "GAP";
    case IMMEDIATE: return "IMMEDIATE";
  }
  return "?";
}

const std::vector<Word> kBefore = {{"GAP", GAP}, {"LINEAR", LINEAR}, {"ARCTG", ARCTG}};
const std::vector<Word> kAfter = {{"IMMEDIATE", IMMEDIATE}, {"LINEAR", LINEAR}, {"ARCTG", ARCTG}};

// Sets one key from its value; the expected form and the value kept when
// the value is refused.
bool set_key(const ConfKey& key, const std::string& value, Config& c, std::string& expected,
             std::string& kept) {
  switch (key.kind) {
    case ConfKind::integer:
      expected = "a whole number";
      kept = std::to_string(c.*key.i);
      return parse_int(value, c.*key.i);
    case ConfKind::duration:
      expected = "a whole number";
      kept = std::to_string(c.*key.i);
      return parse_seconds(value, c.*key.i);
    case ConfKind::positive:
    case ConfKind::positive_duration: {
      // Zero would stop every session, or every refusal, for good.
      expected = "a whole number from 1";
      kept = std::to_string(c.*key.i);
      int v = 0;
      const bool read =
          key.kind == ConfKind::positive ? parse_int(value, v) : parse_seconds(value, v);
      if (!read || v < 1) return false;
      c.*key.i = v;
      return true;
    }
    case ConfKind::real:
      expected = "a finite decimal number";
      kept = float_text(c.*key.f);
      return parse_float(value, c.*key.f);
    case ConfKind::before:
      expected = "GAP, LINEAR or ARCTG";
      kept = word_of(c.*key.p);
      return parse_word(value, kBefore, c.*key.p);
    case ConfKind::after:
      expected = "IMMEDIATE, LINEAR or ARCTG";
      kept = word_of(c.*key.p);
      return parse_word(value, kAfter, c.*key.p);
  }
  return false;
}

}  // namespace

int login_places_default() {
  static const int places = std::max(8, static_cast<int>(std::thread::hardware_concurrency()));
  return places;
}

ConfigRead parse_config(const std::string& text, const Config& start) {
  ConfigRead out;
  out.config = start;
  std::size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto t = tokens(line);
    if (t.empty()) continue;
    for (const ConfKey& key : conf_keys()) {
      if (t[0] != key.name) continue;
      const std::string where = "main_server.conf:" + std::to_string(number) + ": ";
      std::string expected, kept;
      if (t.size() < 2) {
        set_key(key, "", out.config, expected, kept);
        out.warnings.push_back(where + key.name + " has no value; keeping " + kept);
      } else if (!set_key(key, t[1], out.config, expected, kept)) {
        out.warnings.push_back(where + key.name + " needs " + expected + ", found \"" + t[1] +
                               "\"; keeping " + kept);
      }
      break;
    }
  }
  return out;
}
