// save_format.h -- the line grammar of the save file: one value per line,
// tab indentation by nesting level, lists opened by "{ name" and closed by
// "}". A writer into a buffer of pieces and a strict reader that says where
// and why a file stops following the grammar.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The bytes of a save as they are formatted, in pieces of growing size
// (64 KiB up to 1 MiB), so that the pieces already filled can be written
// while the rest is formatted. No zero-filling; clearing keeps the room, so
// that the next save of a large catalogue writes into memory already
// touched.
class SaveBuffer {
 public:
  // Told of each piece as soon as it is filled, in order.
  using Sink = std::function<void(std::string_view piece)>;

  SaveBuffer() = default;
  SaveBuffer(SaveBuffer&& other) noexcept { *this = std::move(other); }
  SaveBuffer& operator=(SaveBuffer&& other) noexcept;

  // No bytes, the room kept. While streaming, only before a piece was given.
  void clear();
  std::size_t size() const;
  std::size_t capacity() const;
  std::string str() const;
  // The bytes in order, piece by piece.
  std::vector<std::string_view> pieces() const;

  // From now on each piece is given to sink as it fills.
  void stream_to(Sink sink) { sink_ = std::move(sink); }
  // Stops giving pieces; returns the bytes after the last piece given.
  std::string_view end_stream();

  // At least n bytes to write at the end; commit says how many were.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) next_piece(n);
    return at_;
  }
  void commit(std::size_t n) { at_ += n; }
  void commit_to(char* end) { at_ = end; }

 private:
  struct Piece {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
    std::size_t size = 0;  // of a filled piece
  };
  void next_piece(std::size_t n);

  std::vector<Piece> pieces_;  // the first used_ hold bytes; the rest is room kept
  std::size_t used_ = 0;       // the last of them is being filled
  char* at_ = nullptr;         // where its next byte goes
  char* end_ = nullptr;
  Sink sink_;
  std::size_t handed_ = 0;  // pieces given to the sink
};

class SaveWriter {
 public:
  explicit SaveWriter(SaveBuffer& out) : out_(out) {}

  // Millions of lines go through these: plain stores into the buffer,
  // inlined into the record writers.
  void line(std::string_view text) {  // indented by the current level
    char* p = indented(text.size() + 1);
    copy(p, text.data(), text.size());
    p[text.size()] = '\n';
    out_.commit_to(p + text.size() + 1);
  }
  void empty() {
    *out_.room(1) = '\n';
    out_.commit(1);
  }
  void value(long long v) {
    char* p = indented(21);
    char* end = decimal(p, v);
    *end = '\n';
    out_.commit_to(end + 1);
  }
  void value(float v);  // the stream's default form: 0.7, 1e-05
  void open_list(std::string_view name) {
    char* p = indented(name.size() + 3);
    p[0] = '{';
    p[1] = ' ';
    copy(p + 2, name.data(), name.size());
    p[name.size() + 2] = '\n';
    out_.commit_to(p + name.size() + 3);
  }
  void close_list() {
    char* p = indented(2);
    p[0] = '}';
    p[1] = '\n';
    out_.commit_to(p + 2);
  }

  // One record level deeper while it lives.
  class Deeper {
   public:
    explicit Deeper(SaveWriter& w) : w_(w) { ++w_.level_; }
    ~Deeper() { --w_.level_; }

   private:
    SaveWriter& w_;
  };

 private:
  static constexpr std::size_t kTabRun = 8;  // tabs stored at once
  // Room for the indentation and extra bytes; returns where they go.
  char* indented(std::size_t extra) {
    const std::size_t tabs = static_cast<std::size_t>(level_);
    char* p = out_.room(tabs + extra + kTabRun);
    // One store for the usual depths; what lies past the tabs is written
    // over by the text.
    std::memcpy(p, "\t\t\t\t\t\t\t\t", kTabRun);
    if (tabs > kTabRun) std::memset(p + kTabRun, '\t', tabs - kTabRun);
    return p + tabs;
  }
  // Short texts (most of a save's) without a call: two overlapping stores.
  static void copy(char* to, const char* from, std::size_t n) {
    if (n > 16) {
      std::memcpy(to, from, n);
    } else if (n >= 8) {
      std::uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + n - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }
  // v in decimal at p (at most 20 bytes); returns its end.
  static char* decimal(char* p, long long v) {
    unsigned long long u = static_cast<unsigned long long>(v);
    if (v < 0) {
      *p++ = '-';
      u = 0 - u;
    }
    if (u < 10) {  // most of a save's numbers
      *p = static_cast<char>('0' + u);
      return p + 1;
    }
    return std::to_chars(p, p + 20, u).ptr;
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

// Reads the lines of a text in place: no line is copied before a record
// asks for its value, so that a catalogue of millions of lines loads in
// one pass over the text.
class SaveReader {
 public:
  explicit SaveReader(std::istream& in);      // reads it whole, and keeps it
  explicit SaveReader(std::string&& text);    // keeps it
  explicit SaveReader(std::string_view text); // text must outlive the reader
  explicit SaveReader(const char* text) : SaveReader(std::string_view(text)) {}
  SaveReader(const SaveReader&) = delete;
  SaveReader& operator=(const SaveReader&) = delete;

  // Takes the next line, whatever it holds (a list's or section's
  // header); false at the end.
  bool skip_line(const char* what);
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
  bool at_end() const { return at_ >= text_.size(); }
  std::string_view line();      // the next line, not taken; at_end() must be false
  void take() {                 // takes the line that line() gave
    at_ = line_end_ + 1;
    ++taken_;
    end_known_ = false;
  }
  // The next line's text (without indentation), not taken; false at the
  // end or after a fault.
  bool peek(std::string_view& text);

  std::string owned_;
  std::string_view text_;
  std::size_t at_ = 0;          // where the next line begins
  std::size_t line_end_ = 0;    // where it ends, once line() has looked
  bool end_known_ = false;
  std::size_t taken_ = 0;       // lines taken so far
  std::string error_;
};

// A float as the save file holds it, read as the stream's classic-locale
// extraction reads it (an optional sign, digits with an optional point and
// exponent), the whole text and finite only; nothing otherwise.
std::optional<float> whole_real(std::string_view text);
