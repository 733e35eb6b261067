// save_format.cpp -- writing and strictly reading the save file's lines.
#include "save_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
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
  return negative && v > 0 ? -static_cast<long long>(v - 1) - 1 : static_cast<long long>(v);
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
  pieces_ = std::move(other.pieces_);
  used_ = other.used_;
  at_ = other.at_;
  end_ = other.end_;
  sink_ = std::move(other.sink_);
  handed_ = other.handed_;
  other.pieces_.clear();
  other.used_ = other.handed_ = 0;
  other.at_ = other.end_ = nullptr;
  other.sink_ = nullptr;
  return *this;
}

void SaveBuffer::clear() {
  // A piece already given away cannot be taken back: the stream would lose it.
  if (handed_ != 0) std::abort();
  used_ = 0;
  at_ = end_ = nullptr;
}

std::size_t SaveBuffer::size() const {
  if (used_ == 0) return 0;
  std::size_t n = static_cast<std::size_t>(at_ - pieces_[used_ - 1].data.get());
  for (std::size_t k = 0; k + 1 < used_; ++k) n += pieces_[k].size;
  return n;
}

std::size_t SaveBuffer::capacity() const {
  std::size_t n = 0;
  for (const Piece& p : pieces_) n += p.capacity;
  return n;
}

std::vector<std::string_view> SaveBuffer::pieces() const {
  std::vector<std::string_view> out;
  for (std::size_t k = 0; k < used_; ++k) {
    const Piece& p = pieces_[k];
    const std::size_t n = k + 1 < used_ ? p.size : static_cast<std::size_t>(at_ - p.data.get());
    if (n) out.emplace_back(p.data.get(), n);
  }
  return out;
}

std::string SaveBuffer::str() const {
  std::string out;
  out.reserve(size());
  for (std::string_view p : pieces()) out.append(p);
  return out;
}

std::string_view SaveBuffer::end_stream() {
  sink_ = nullptr;
  handed_ = 0;
  if (used_ == 0) return {};
  const Piece& p = pieces_[used_ - 1];
  return std::string_view(p.data.get(), static_cast<std::size_t>(at_ - p.data.get()));
}

void SaveBuffer::next_piece(std::size_t n) {
  if (used_ > 0) {  // the piece being filled is full
    Piece& full = pieces_[used_ - 1];
    full.size = static_cast<std::size_t>(at_ - full.data.get());
    if (sink_ && full.size) {
      sink_(std::string_view(full.data.get(), full.size));
      ++handed_;
    }
  }
  // Small pieces first, so that a small save has pieces to write early too;
  // then 1 MiB, so that a large one is handed over a few dozen times only.
  const std::size_t want = std::max(n, std::size_t{65536} << std::min<std::size_t>(used_, 4));
  if (used_ == pieces_.size() || pieces_[used_].capacity < n) {
    Piece fresh;
    fresh.data.reset(new char[want]);  // no zero-fill: every byte used is written
    fresh.capacity = want;
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(used_), std::move(fresh));
  }
  Piece& next = pieces_[used_++];
  next.size = 0;
  at_ = next.data.get();
  end_ = at_ + next.capacity;
}

void SaveWriter::value(float v) {
  char* p = indented(40);
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  if (bits == 0) {  // +0, the usual weight and priority; -0 keeps its sign below
    p[0] = '0';
    p[1] = '\n';
    out_.commit_to(p + 2);
    return;
  }
  const auto r = std::to_chars(p, p + 39, v, std::chars_format::general, 6);
  if (r.ec != std::errc()) {  // no float's "%.6g" is this long; kept for safety
    line(float_text(v));
    return;
  }
  *r.ptr = '\n';
  out_.commit_to(r.ptr + 1);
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
