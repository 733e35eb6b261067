// save_format.h -- the line grammar of the save file: one value per line,
// tab indentation by nesting level, lists opened by "{ name" and closed by
// "}". A writer into one buffer and a strict reader that says where and why
// a file stops following the grammar.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

class SaveWriter {
 public:
  explicit SaveWriter(std::string& out) : out_(out) {}

  void line(std::string_view text);  // indented by the current level
  void empty() { out_ += '\n'; }
  void value(long long v);
  void value(float v);                 // the stream's default form: 0.7, 1e-05
  void open_list(std::string_view name);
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
  std::string& out_;
  int level_ = 0;
};

// The float as the save file and the notifier write it.
std::string float_text(float v);

class SaveReader {
 public:
  explicit SaveReader(std::istream& in);
  explicit SaveReader(const std::string& text);

  // The next line whole (indentation and all); false at the end.
  bool raw_line(std::string& text, const char* what);
  bool text(std::string& out, const char* what);  // the line without its indentation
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
