// word_reader.cpp -- buffered word reading with a length limit.
#include "word_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

WordReader::WordReader(Source source, std::size_t limit, std::size_t buffer_size, Quotes quotes)
    : source_(std::move(source)),
      limit_(limit),
      buf_(buffer_size ? buffer_size : 1),
      quotes_(quotes == Quotes::on) {}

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

void WordReader::append(Word& word, const char* begin, const char* end, bool& nul) {
  const std::size_t run = static_cast<std::size_t>(end - begin);
  const std::size_t room = limit_ - std::min(limit_, word.text.size());
  word.text.append(begin, std::min(run, room));
  if (run > room && word.status == WordStatus::ok) word.status = WordStatus::too_long;
  // A string sent on would end at the NUL: the word is refused, not cut.
  nul = nul || std::find(begin, end, '\0') != end;
}

void WordReader::read_plain(Word& word, bool& nul) {
  // The input or a separator ends the word; the run of word bytes in the
  // buffer is kept up to the limit.
  while (!at_end()) {
    const char* begin = buf_.data() + pos_;
    const char* stop = buf_.data() + len_;
    const char* end = std::find_if(begin, stop, is_word_separator);
    append(word, begin, end, nul);
    pos_ += static_cast<std::size_t>(end - begin);
    if (pos_ < len_) return;
  }
}

void WordReader::read_quoted(Word& word, char quote, bool& nul) {
  for (;;) {
    if (at_end()) {
      word.status = WordStatus::open_quote;
      return;
    }
    const char* begin = buf_.data() + pos_;
    const char* stop = buf_.data() + len_;
    const char* end = std::find_if(begin, stop, [quote](char c) { return c == quote || c == '\n'; });
    append(word, begin, end, nul);
    pos_ += static_cast<std::size_t>(end - begin);
    if (pos_ == len_) continue;
    // The line end stays unread: it starts the next line's first word.
    if (buf_[pos_] == '\n') {
      word.status = WordStatus::open_quote;
      return;
    }
    ++pos_;  // the closing quote
    if (at_end() || is_word_separator(buf_[pos_])) return;
    // More of the word after its closing quote: read and refused whole.
    word.status = WordStatus::quote_inside;
    read_plain(word, nul);
    return;
  }
}

Word WordReader::next_on_line() {
  for (;;) {
    if (at_end()) return Word{};  // status end
    if (buf_[pos_] == '\n') {
      Word word;
      word.status = WordStatus::line_end;
      return word;
    }
    if (!is_word_separator(buf_[pos_])) return next();
    ++pos_;
  }
}

Word WordReader::next() {
  Word word;
  for (;;) {
    if (at_end()) return word;  // status end
    if (!is_word_separator(buf_[pos_])) break;
    if (buf_[pos_] == '\n') line_start_ = true;
    ++pos_;
  }
  word.status = WordStatus::ok;
  word.line_start = line_start_;
  line_start_ = false;
  bool nul = false;
  const char first = buf_[pos_];
  if (quotes_ && (first == '"' || first == '\'')) {
    ++pos_;
    word.quoted = true;
    read_quoted(word, first, nul);
  } else {
    read_plain(word, nul);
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
