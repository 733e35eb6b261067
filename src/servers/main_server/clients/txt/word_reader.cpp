// word_reader.cpp -- buffered word reading with a length limit.
#include "word_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

WordReader::WordReader(Source source, std::size_t limit, std::size_t buffer_size)
    : source_(std::move(source)), limit_(limit), buf_(buffer_size ? buffer_size : 1) {}

bool WordReader::fill() {
  if (ended_) return false;
  const long n = source_(buf_.data(), buf_.size());
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  pos_ = 0;
  len_ = static_cast<std::size_t>(n);
  return true;
}

Word WordReader::next() {
  Word word;
  for (;;) {
    if (pos_ == len_ && !fill()) return word;  // status end
    if (!is_word_separator(buf_[pos_])) break;
    ++pos_;
  }
  word.status = WordStatus::ok;
  bool nul = false;
  for (;;) {
    // The input or a separator ends the word.
    if (pos_ == len_ && !fill()) break;
    // The run of word bytes in the buffer, kept up to the limit.
    const char* begin = buf_.data() + pos_;
    const char* stop = buf_.data() + len_;
    const char* end = std::find_if(begin, stop, is_word_separator);
    const std::size_t run = static_cast<std::size_t>(end - begin);
    const std::size_t room = limit_ - word.text.size();
    word.text.append(begin, std::min(run, room));
    if (run > room) word.status = WordStatus::too_long;
    // A string sent on would end at the NUL: the word is refused, not cut.
    nul = nul || std::find(begin, end, '\0') != end;
    pos_ += run;
    if (pos_ < len_) break;
  }
  if (nul && word.status == WordStatus::ok) word.status = WordStatus::nul_byte;
  return word;
}

WordReader::Source fd_source(int fd) {
  return [fd](char* buf, std::size_t size) -> long {
    for (;;) {
      const ssize_t n = ::read(fd, buf, size);
      if (n < 0 && errno == EINTR) continue;
      return static_cast<long>(n);
    }
  };
}
