// call_log.cpp -- formatting and writing the stand-in's call log.
#include "call_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace standin {

std::string quoted(const char* text) {
  // A null pointer is written as the bare word null, without quotes.
  if (!text) return "null";
  return quoted(std::string(text));
}

std::string quoted(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string flavor_name(int flavor) {
  switch (flavor) {
    case 0: return "AUTH_NONE";
    case 1: return "AUTH_SYS";
    case 2: return "AUTH_SHORT";
    case 3: return "AUTH_DH";
    case 6: return "RPCSEC_GSS";
    default: return std::to_string(flavor);
  }
}

std::string hex_of(const unsigned char* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

Line& Line::raw(const std::string& key, const std::string& value) {
  text_ += ' ';
  text_ += key;
  text_ += '=';
  text_ += value;
  return *this;
}

Line& Line::time(const std::string& key, int sec, int nsec) {
  return raw(key, "{" + std::to_string(sec) + "," + std::to_string(nsec) + "}");
}

Line& Line::arrow() {
  text_ += " ->";
  return *this;
}

CallLog::~CallLog() {
  // Standard output is never closed; only a file this log opened is.
  if (own_) ::close(fd_);
}

bool CallLog::open(const std::string& where) {
  // An empty destination leaves fd_ at -1, so each write does nothing, and it still counts as
  // success.
  if (where.empty()) return true;
  if (where == "-") {
    fd_ = 1;
    return true;
  }
  fd_ = ::open(where.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  own_ = fd_ >= 0;
  return own_;
}

void CallLog::write(const std::string& line) {
  if (fd_ < 0) return;
  // The line is built before locking, so the lock covers only the writes.
  const std::string text = prefix_ + line + "\n";
  std::lock_guard<std::mutex> hold(lock_);
  size_t done = 0;
  // Short writes continue where they stopped and EINTR retries; any other failure drops the rest
  // of the line.
  while (done < text.size()) {
    ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace standin
