// save_format.h -- the line grammar of the save file: one value per line,
// tab indentation by nesting level, lists opened by "{ name" and closed by
// "}". A writer into one buffer and a strict reader that says where and why
// a file stops following the grammar.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The bytes of a save as they are formatted: a buffer that grows without
// zero-filling and keeps its room when cleared, so that the next save of a
// large catalogue writes into memory already touched.
class SaveBuffer {
 public:
  SaveBuffer() = default;
  SaveBuffer(SaveBuffer&& other) noexcept { *this = std::move(other); }
  SaveBuffer& operator=(SaveBuffer&& other) noexcept;

  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::string_view view() const { return std::string_view(data_.get(), size_); }
  std::string str() const { return std::string(view()); }

  // At least n bytes to write at the end; commit says how many were.
  char* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_.get() + size_;
  }
  void commit(std::size_t n) { size_ += n; }

 private:
  void grow(std::size_t n);
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class SaveWriter {
 public:
  explicit SaveWriter(SaveBuffer& out) : out_(out) {}

  // Millions of lines go through these: plain stores into the buffer,
  // inlined into the record writers.
  void line(std::string_view text) {  // indented by the current level
    char* p = indented(text.size() + 1);
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\n';
    out_.commit(static_cast<std::size_t>(level_) + text.size() + 1);
  }
  void empty() {
    *out_.room(1) = '\n';
    out_.commit(1);
  }
  void value(long long v) {
    char* p = indented(24);
    char* end = std::to_chars(p, p + 23, v).ptr;
    *end++ = '\n';
    out_.commit(static_cast<std::size_t>(level_) + static_cast<std::size_t>(end - p));
  }
  void value(float v);  // the stream's default form: 0.7, 1e-05
  void open_list(std::string_view name) {
    char* p = indented(name.size() + 3);
    p[0] = '{';
    p[1] = ' ';
    std::memcpy(p + 2, name.data(), name.size());
    p[name.size() + 2] = '\n';
    out_.commit(static_cast<std::size_t>(level_) + name.size() + 3);
  }
  void close_list() { line("}"); }

  // One record level deeper while it lives.
  class Deeper {
   public:
    explicit Deeper(SaveWriter& w) : w_(w) { ++w_.level_; }
    ~Deeper() { --w_.level_; }

   private:
    SaveWriter& w_;
  };

 private:
  // Room for the indentation and extra bytes; returns where they go.
  char* indented(std::size_t extra) {
    const std::size_t tabs = static_cast<std::size_t>(level_);
    char* p = out_.room(tabs + extra);
    for (std::size_t k = 0; k < tabs; ++k) p[k] = '\t';
    return p + tabs;
  }
  SaveBuffer& out_;
  int level_ = 0;
};

// A decimal integer that is its whole text: an optional '-' and digits, no
// blank, sign '+' or anything after the digits (a NUL byte included);
// nothing when it is not one or does not fit 64 bits.
std::optional<long long> whole_integer(std::string_view text);

// The float as the save file and the notifier write it.
std::string float_text(float v);

class SaveReader {
 public:
  explicit SaveReader(std::istream& in);
  explicit SaveReader(const std::string& text);

  // The next line whole (indentation and all); false at the end.
  bool raw_line(std::string& text, const char* what);
  bool text(std::string& out, const char* what);  // the line without its indentation
  bool nonempty_text(std::string& out, const char* what);  // the same, refused when blank
  bool integer(long long& out, long long min, long long max, const char* what);
  bool integer(int& out, const char* what);
  bool real(float& out, const char* what);        // finite only
  // The one line with two values: two signed 32-bit numbers apart by blanks.
  bool pair(std::int32_t& first, std::int32_t& second, const char* what);

  // Skips empty lines; true when the next line's text is "}" (taken).
  bool at_list_end();
  // Skips empty lines and white space only; true when the next line's text
  // begins with '}' (taken).
  bool at_section_end();

  bool failed() const { return !error_.empty(); }
  // "LINE: expected X, found Y"
  const std::string& error() const { return error_; }
  void fail(const std::string& expected);

 private:
  void split(const std::string& text);
  bool peek(std::string& text);
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  std::string error_;
};
