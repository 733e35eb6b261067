// save_format.cpp -- writing and strictly reading the save file's lines.
#include "save_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <locale>
#include <sstream>

std::optional<long long> whole_integer(std::string_view text) {
  // Read by hand: a save file has millions of them, mostly one digit.
  const bool negative = !text.empty() && text[0] == '-';
  const std::size_t first = negative ? 1 : 0;
  if (text.size() == first) return std::nullopt;
  // The magnitude allowed: one more below zero than above.
  const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
  unsigned long long v = 0;
  for (std::size_t k = first; k < text.size(); ++k) {
    const unsigned digit = static_cast<unsigned char>(text[k]) - static_cast<unsigned>('0');
    if (digit > 9 || v > (limit - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return negative ? static_cast<long long>(0 - v) : static_cast<long long>(v);
}

std::string float_text(float v) {
  // The stream's default form is printf's "%.6g" in the classic locale,
  // which to_chars gives without a stream per value.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  if (r.ec == std::errc()) return std::string(buf, r.ptr);
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << v;
  return s.str();
}

SaveBuffer& SaveBuffer::operator=(SaveBuffer&& other) noexcept {
  data_ = std::move(other.data_);
  size_ = other.size_;
  capacity_ = other.capacity_;
  other.size_ = other.capacity_ = 0;
  return *this;
}

void SaveBuffer::grow(std::size_t n) {
  const std::size_t want = std::max({capacity_ * 2, size_ + n, std::size_t{4096}});
  std::unique_ptr<char[]> bigger(new char[want]);  // no zero-fill: every byte is written
  if (size_) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = want;
}

void SaveWriter::value(float v) {
  char* p = indented(40);
  const auto r = std::to_chars(p, p + 39, v, std::chars_format::general, 6);
  if (r.ec != std::errc()) {  // no float's "%.6g" is this long; kept for safety
    line(float_text(v));
    return;
  }
  *r.ptr = '\n';
  out_.commit(static_cast<std::size_t>(level_) + static_cast<std::size_t>(r.ptr - p) + 1);
}

std::optional<float> whole_real(std::string_view text) {
  // Nearly every float of a save file is what to_chars reads whole; its
  // value is then the one the stream would give (both round correctly).
  float v = 0;
  const char* const end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v, std::chars_format::general);
  if (!text.empty() && r.ec == std::errc() && r.ptr == end) {
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  }
  // The rest (a leading '+' or white space, a value out of range) as the
  // stream has always read it.
  std::istringstream s{std::string(text)};
  s.imbue(std::locale::classic());
  v = 0;
  s >> v;
  if (text.empty() || s.fail() || !s.eof() || !std::isfinite(v)) return std::nullopt;
  return v;
}

namespace {
std::string read_all(std::istream& in) {
  std::string text;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0)
    text.append(buf, static_cast<std::size_t>(in.gcount()));
  return text;
}
}  // namespace

SaveReader::SaveReader(std::istream& in) : owned_(read_all(in)), text_(owned_) {}

SaveReader::SaveReader(std::string&& text) : owned_(std::move(text)), text_(owned_) {}

SaveReader::SaveReader(std::string_view text) : text_(text) {}

std::string_view SaveReader::line() {
  if (!end_known_) {
    const void* nl = std::memchr(text_.data() + at_, '\n', text_.size() - at_);
    // A last line without its newline ends with the text.
    line_end_ = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data())
                   : text_.size();
    end_known_ = true;
  }
  return text_.substr(at_, line_end_ - at_);
}

namespace {
std::string_view strip_indent(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return line.substr(at);
}
// A line as a message quotes it: cut at 60 bytes, control bytes as \xHH.
std::string shown(std::string_view text) {
  std::string out = "\"";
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
  if (failed()) return;
  const std::string found = at_end() ? "end of file" : shown(strip_indent(line()));
  error_ = std::to_string(taken_ + 1) + ": expected " + expected + ", found " + found;
}

bool SaveReader::skip_line(const char* what) {
  if (failed()) return false;
  if (at_end()) {
    fail(what);
    return false;
  }
  line();
  take();
  return true;
}

bool SaveReader::text(std::string& out, const char* what) {
  if (failed()) return false;
  if (at_end()) {
    fail(what);
    return false;
  }
  out.assign(strip_indent(line()));
  take();
  return true;
}

bool SaveReader::nonempty_text(std::string& out, const char* what) {
  std::string_view t;
  if (!peek(t)) return text(out, what);  // its message for a missing line
  if (t.empty()) {
    fail(what);
    return false;
  }
  return text(out, what);
}

bool SaveReader::integer(long long& out, long long min, long long max, const char* what) {
  if (failed()) return false;
  if (at_end()) {
    fail(what);
    return false;
  }
  const auto v = whole_integer(strip_indent(line()));
  if (!v || *v < min || *v > max) {
    fail(what);
    return false;
  }
  take();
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
  if (at_end()) {
    fail(what);
    return false;
  }
  const auto v = whole_real(strip_indent(line()));
  if (!v) {
    fail(what);
    return false;
  }
  take();
  out = *v;
  return true;
}

bool SaveReader::pair(std::int32_t& first, std::int32_t& second, const char* what) {
  if (failed()) return false;
  if (at_end()) {
    fail(what);
    return false;
  }
  const std::string_view t = strip_indent(line());
  long long v[2] = {0, 0};
  const char* at = t.data();
  const char* const end = t.data() + t.size();
  bool good = true;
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
  take();
  first = static_cast<std::int32_t>(v[0]);
  second = static_cast<std::int32_t>(v[1]);
  return true;
}

bool SaveReader::peek(std::string_view& text) {
  if (failed() || at_end()) return false;
  text = strip_indent(line());
  return true;
}

bool SaveReader::at_list_end() {
  while (!failed() && !at_end() && line().empty()) {
    take();
  }
  std::string_view t;
  if (peek(t) && t == "}") {
    take();
    return true;
  }
  return false;
}

bool SaveReader::at_section_end() {
  std::string_view t;
  while (peek(t) && t.empty()) {
    take();
  }
  if (peek(t) && t[0] == '}') {
    take();
    return true;
  }
  return false;
}
