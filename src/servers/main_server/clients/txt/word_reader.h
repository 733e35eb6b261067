// word_reader.h -- the client's input words: whitespace-separated, read
// through a buffer from any source (terminal, pipe, file), each at most a
// fixed number of characters; on request a word may be quoted to hold blanks.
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
  open_quote,  // a quoted word whose quote is not closed on its line
  quote_inside,  // a closing quote followed by more of the word
  line_end,  // next_on_line only: the line ended before a word
  end        // end of input (or a read error) before any character of a word
};

struct Word {
  WordStatus status = WordStatus::end;
  std::string text;
  bool line_start = false;  // a line end (or the start of input) came before it
  bool quoted = false;      // it stood between quotes
};

// Whether "..." and '...' group a word: only the client's commands take them.
enum class Quotes { off, on };

class WordReader {
 public:
  // Fills buf with up to size bytes; returns how many, 0 at end of input,
  // below 0 on a read error (which counts as the end).
  using Source = std::function<long(char* buf, std::size_t size)>;

  explicit WordReader(Source source, std::size_t limit = kWordLimit,
                      std::size_t buffer_size = 64 * 1024, Quotes quotes = Quotes::off);

  // The next word. Blanks, tabs and line ends are skipped before it and end
  // it; the rest of an over-long word is read and dropped, in bounded memory,
  // so that it never becomes the next word. With quotes on, a word that
  // begins with " or ' runs to the same quote on its line, blanks included,
  // and the quotes are not part of it; a quote elsewhere is an ordinary byte.
  Word next();
  // The next word when it stands on the current line; else line_end, with
  // the line end left unread (so a terminal is not waited on for the next
  // line), or end.
  Word next_on_line();

 private:
  bool fill();
  bool at_end() { return pos_ == len_ && !fill(); }
  // The rest of a plain word, or of a quoted one up to its closing quote.
  void read_plain(Word& word, bool& nul);
  void read_quoted(Word& word, char quote, bool& nul);
  void append(Word& word, const char* begin, const char* end, bool& nul);

  Source source_;
  std::size_t limit_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, len_ = 0;
  bool ended_ = false;
  bool quotes_ = false;
  bool line_start_ = true;
};

// A source reading a file descriptor, retrying interrupted reads.
WordReader::Source fd_source(int fd);

// True for the bytes that separate words.
inline bool is_word_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
