// save_format.cpp -- writing and strictly reading the save file's lines.
#include "save_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <locale>
#include <sstream>

// from_chars takes an optional '-' but no '+' or leading blank. With the end check, "12 " and "1x"
// give nothing, and "99999999999999999999" fails as out of range.
std::optional<long long> whole_integer(std::string_view text) {
  long long v = 0;
  const char* const end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  if (text.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return v;
}

std::string float_text(float v) {
  // The stream's default form is printf's "%.6g" in the classic locale,
  // which to_chars gives without a stream per value.
  char buf[32];
  // This uses six significant digits in general form: 0.7f gives "0.7" and 1e-05f gives "1e-05".
  // The classic-locale stream is only the fallback when to_chars reports an error.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  if (r.ec == std::errc()) return std::string(buf, r.ptr);
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << v;
  return s.str();
}

// The source is left with no storage and zero size and capacity, so its next room() allocates
// afresh.
SaveBuffer& SaveBuffer::operator=(SaveBuffer&& other) noexcept {
  data_ = std::move(other.data_);
  size_ = other.size_;
  capacity_ = other.capacity_;
  other.size_ = other.capacity_ = 0;
  return *this;
}

void SaveBuffer::grow(std::size_t n) {
  // The buffer doubles, but never below what n needs or 4096 bytes: with capacity 4096, size 4000
  // and n 200, want is max(8192, 4200, 4096) = 8192.
  const std::size_t want = std::max({capacity_ * 2, size_ + n, std::size_t{4096}});
  std::unique_ptr<char[]> bigger(new char[want]);  // no zero-fill: every byte is written
  // Only the used bytes are copied, since view() never reads past size_.
  if (size_) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = want;
}

void SaveWriter::value(float v) {
  char* p = indented(40);
  // Room was taken for 40 bytes but to_chars gets 39, keeping one for the newline; commit then
  // counts tabs, digits and newline.
  const auto r = std::to_chars(p, p + 39, v, std::chars_format::general, 6);
  if (r.ec != std::errc()) {  // no float's "%.6g" is this long; kept for safety
    line(float_text(v));
    return;
  }
  *r.ptr = '\n';
  out_.commit(static_cast<std::size_t>(level_) + static_cast<std::size_t>(r.ptr - p) + 1);
}

SaveReader::SaveReader(std::istream& in) {
  split(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

SaveReader::SaveReader(const std::string& text) { split(text); }

void SaveReader::split(const std::string& text) {
  // There is one slot per newline plus one for an unterminated last line: "a\nb" splits into two
  // lines, "a\n" into one, and empty text into none.
  lines_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      lines_.push_back(text.substr(at));  // a last line without its newline
      break;
    }
    lines_.push_back(text.substr(at, end - at));
    at = end + 1;
  }
}

namespace {
std::string strip_indent(const std::string& line) {
  // Only leading spaces and tabs are removed. Trailing blanks stay, which is why "12 " is not an
  // integer, and a line of blanks becomes empty.
  const std::size_t at = line.find_first_not_of(" \t");
  return at == std::string::npos ? std::string() : line.substr(at);
}
// A line as a message quotes it: cut at 60 bytes, control bytes as \xHH.
std::string shown(const std::string& text) {
  std::string out = "\"";
  // A tab byte, for example, is shown as \x09, and text longer than 60 bytes ends in ... before
  // the closing quote.
  for (std::size_t k = 0; k < text.size() && k < 60; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (c < 0x20 || c == 0x7f) {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + (text.size() > 60 ? "...\"" : "\"");
}
}  // namespace

void SaveReader::fail(const std::string& expected) {
  // Only the first failure is kept, and every reader method checks failed() first, so nothing more
  // is read after it. Line numbers count from 1; past the last line the message names the line
  // after it and "end of file".
  if (failed()) return;
  const std::size_t line = next_ < lines_.size() ? next_ + 1 : lines_.size() + 1;
  const std::string found =
      next_ < lines_.size() ? shown(strip_indent(lines_[next_])) : "end of file";
  error_ = std::to_string(line) + ": expected " + expected + ", found " + found;
}

bool SaveReader::raw_line(std::string& text, const char* what) {
  if (failed()) return false;
  if (next_ >= lines_.size()) {
    fail(what);
    return false;
  }
  text = lines_[next_++];
  return true;
}

bool SaveReader::text(std::string& out, const char* what) {
  std::string line;
  if (!raw_line(line, what)) return false;
  out = strip_indent(line);
  return true;
}

bool SaveReader::nonempty_text(std::string& out, const char* what) {
  std::string t;
  // When there is no line to look at, or the reader has already failed, this falls through to
  // text, which reports it. A blank line is refused without being taken.
  if (!peek(t)) return text(out, what);  // its message for a missing line
  if (t.empty()) {
    fail(what);
    return false;
  }
  return text(out, what);
}

bool SaveReader::integer(long long& out, long long min, long long max, const char* what) {
  if (failed()) return false;
  if (next_ >= lines_.size()) {
    fail(what);
    return false;
  }
  // The line is taken only once it parses and fits, so a failure's message quotes it.
  const std::string t = strip_indent(lines_[next_]);
  const auto v = whole_integer(t);
  if (!v || *v < min || *v > max) {
    fail(what);
    return false;
  }
  ++next_;
  out = *v;
  return true;
}

bool SaveReader::integer(int& out, const char* what) {
  long long v = 0;
  if (!integer(v, -2147483648LL, 2147483647LL, what)) return false;
  out = static_cast<int>(v);
  return true;
}

bool SaveReader::real(float& out, const char* what) {
  if (failed()) return false;
  if (next_ >= lines_.size()) {
    fail(what);
    return false;
  }
  const std::string t = strip_indent(lines_[next_]);
  // The classic locale fixes '.' as the decimal point. The eof check refuses any leftover, so "0.7
  // " fails because the trailing blank is not read.
  std::istringstream s(t);
  s.imbue(std::locale::classic());
  float v = 0;
  s >> v;
  if (t.empty() || s.fail() || !s.eof() || !std::isfinite(v)) {
    fail(what);
    return false;
  }
  ++next_;
  out = v;
  return true;
}

bool SaveReader::pair(std::int32_t& first, std::int32_t& second, const char* what) {
  if (failed()) return false;
  if (next_ >= lines_.size()) {
    fail(what);
    return false;
  }
  const std::string t = strip_indent(lines_[next_]);
  long long v[2] = {0, 0};
  const char* at = t.data();
  const char* const end = t.data() + t.size();
  bool good = true;
  // At least one space must separate the numbers, and tabs are not accepted: "10 -3" gives 10 and
  // -3, while "10-3" and "10 -3 " fail.
  for (int k = 0; k < 2 && good; ++k) {
    if (k == 1) {
      const char* blanks = at;
      while (at < end && *at == ' ') ++at;
      good = at > blanks;
    }
    const auto r = std::from_chars(at, end, v[k]);
    good = good && r.ec == std::errc() && v[k] >= -2147483648LL && v[k] <= 2147483647LL;
    at = r.ptr;
  }
  if (!good || at != end) {
    fail(what);
    return false;
  }
  ++next_;
  first = static_cast<std::int32_t>(v[0]);
  second = static_cast<std::int32_t>(v[1]);
  return true;
}

bool SaveReader::peek(std::string& text) {
  if (failed() || next_ >= lines_.size()) return false;
  text = strip_indent(lines_[next_]);
  return true;
}

// Only lines of length zero are skipped here, unlike at_section_end, which also passes lines of
// indentation alone.
bool SaveReader::at_list_end() {
  while (!failed() && next_ < lines_.size() && lines_[next_].empty()) ++next_;
  std::string t;
  if (peek(t) && t == "}") {
    ++next_;
    return true;
  }
  return false;
}

bool SaveReader::at_section_end() {
  std::string t;
  while (peek(t) && t.empty()) ++next_;
  // t is not empty after the loop, and only its first byte is compared, so "} registered" would
  // end the section too.
  if (peek(t) && t[0] == '}') {
    ++next_;
    return true;
  }
  return false;
}
