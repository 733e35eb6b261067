// word_reader.h -- the client's input words: whitespace-separated, read
// through a buffer from any source (terminal, pipe, file), each at most a
// fixed number of characters.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The longest word the client uses; longer ones refuse their command.
constexpr std::size_t kWordLimit = 499;

enum class WordStatus {
  ok,        // text holds the word
  too_long,  // the word had more than the limit; text holds its first limit characters
  nul_byte,  // the word holds a NUL byte, which no call can carry; text holds it whole
  end        // end of input (or a read error) before any character of a word
};

struct Word {
  WordStatus status = WordStatus::end;
  std::string text;
};

class WordReader {
 public:
  // Fills buf with up to size bytes; returns how many, 0 at end of input,
  // below 0 on a read error (which counts as the end).
  using Source = std::function<long(char* buf, std::size_t size)>;

  explicit WordReader(Source source, std::size_t limit = kWordLimit,
                      std::size_t buffer_size = 64 * 1024);

  // The next word. Blanks, tabs and line ends are skipped before it and end
  // it; the rest of an over-long word is read and dropped, in bounded memory,
  // so that it never becomes the next word.
  Word next();

 private:
  bool fill();

  Source source_;
  std::size_t limit_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, len_ = 0;
  bool ended_ = false;
};

// A source reading a file descriptor, retrying interrupted reads.
WordReader::Source fd_source(int fd);

// True for the bytes that separate words.
inline bool is_word_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
