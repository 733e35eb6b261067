// call_log.h -- the stand-in's call log: one line per call or data
// connection, fields as name=value, easy to grep.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace standin {

// A string in double quotes: \" and \\ escaped, other bytes outside printable
// ASCII as \xNN. A null pointer is written null.
std::string quoted(const char* text);
std::string quoted(const std::string& text);
// A credential flavour by its name (AUTH_NONE, AUTH_SYS, ...), else its number.
std::string flavor_name(int flavor);
// Two lower-case hex digits a byte.
std::string hex_of(const unsigned char* bytes, std::size_t n);
// 60 hex digits for the 30 bytes of a session handle.
inline std::string handle_hex(const unsigned char* bytes) { return hex_of(bytes, 30); }

// Builds one line: "name", then " key=value" per field.
class Line {
 public:
  explicit Line(const std::string& head) : text_(head) {}
  Line& raw(const std::string& key, const std::string& value);
  Line& str(const std::string& key, const char* value) { return raw(key, quoted(value)); }
  Line& num(const std::string& key, long long value) { return raw(key, std::to_string(value)); }
  Line& time(const std::string& key, int sec, int nsec);
  // The answer follows.
  Line& arrow();
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Where lines go: a file (appended), standard output ("-"), or nowhere ("").
// Safe for several threads; each line is written with one call.
class CallLog {
 public:
  CallLog() = default;
  ~CallLog();
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;
  bool open(const std::string& where);
  // Put before every line from now on (the host, when there are several).
  void set_prefix(const std::string& prefix) { prefix_ = prefix; }
  void write(const std::string& line);

 private:
  std::string prefix_;
  std::mutex lock_;
  int fd_ = -1;
  bool own_ = false;
};

}  // namespace standin
