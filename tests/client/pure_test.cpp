// The client's pure parts: the word reader in any chunking, the reading of
// commands and their arguments, the number and time conversions, the pieces
// of the listings, the added lines, the options and the command table.
#include "command_reader.h"
#include "command_table.h"
#include "conversions.h"
#include "followups.h"
#include "listings.h"
#include "options.h"
#include "word_reader.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

// A source handing out text in pieces of at most chunk bytes.
WordReader::Source pieces(const std::string& text, std::size_t chunk, int* calls = nullptr) {
  // The offset sits in a shared_ptr so that the lambda, which is not mutable, can still move it
  // forward, and so that every copy of the returned source reads on from the same place.
  auto pos = std::make_shared<std::size_t>(0);
  return [text, chunk, pos, calls](char* buf, std::size_t size) -> long {
    if (calls) ++*calls;
    // Each call hands out the least of the chunk, the caller's buffer size and what is left. For
    // example, 10 bytes with chunk 7 and a 64-byte buffer give 7, then 3, then 0, and that 0 is
    // the end of the input.
    const std::size_t n = std::min({chunk, size, text.size() - *pos});
    std::memcpy(buf, text.data() + *pos, n);
    *pos += n;
    return static_cast<long>(n);
  };
}

std::vector<std::string> all_words(WordReader& r) {
  std::vector<std::string> words;
  // Words that are too long or hold a NUL byte get a prefix, so the expected vectors can tell them
  // from plain words of the same bytes.
  for (Word w = r.next(); w.status != WordStatus::end; w = r.next())
    words.push_back(w.status == WordStatus::too_long   ? "LONG:" + w.text
                    : w.status == WordStatus::nul_byte ? "NUL:" + w.text
                                                       : w.text);
  return words;
}

// Each input must give the same words however it is cut. The cases fix the limit: a 499-byte word
// passes whole, while a 500-byte word comes back too long and cut to 499 bytes.
TEST(WordReader, SplitsAlikeInEveryChunking) {
  const struct {
    std::string input;
    std::vector<std::string> words;
  } cases[] = {
      {"login admin\n", {"login", "admin"}},
      {"  \t\n pwd\t\tdir  \n\n", {"pwd", "dir"}},
      {"cd\r\nmovies\r\n", {"cd", "movies"}},
      {"last-word-without-line-end", {"last-word-without-line-end"}},
      {"", {}},
      {" \n\t ", {}},
      {std::string(499, 'a') + " b", {std::string(499, 'a'), "b"}},
      {std::string(500, 'a') + " b", {"LONG:" + std::string(499, 'a'), "b"}},
      {"x " + std::string(5000, 'c') + "\ny", {"x", "LONG:" + std::string(499, 'c'), "y"}},
      // A NUL byte is no separator: its word is refused whole, not cut.
      {"mkdir a\0b\n"s, {"mkdir", "NUL:a\0b"s}},
      {"\0 x\0"s, {"NUL:\0"s, "NUL:x\0"s}},
      {std::string(498, 'n') + "\0"s + " y", {"NUL:" + std::string(498, 'n') + "\0"s, "y"}},
      {std::string(500, 'n') + "\0"s, {"LONG:" + std::string(499, 'n')}},
      {std::string(600, 'n') + "\0"s + "\n", {"LONG:" + std::string(499, 'n')}},
  };
  for (const auto& c : cases) {
    // Sizes 1, 2 and 7 cut words at many places. Sizes 498 to 500 put a read boundary right at the
    // word limit. Size 65536 hands over the whole input in one read.
    for (std::size_t chunk : {1u, 2u, 7u, 498u, 499u, 500u, 65536u}) {
      WordReader r(pieces(c.input, chunk), kWordLimit, 64);
      EXPECT_EQ(all_words(r), c.words) << "chunk " << chunk << ": " << c.input.substr(0, 40);
    }
  }
}

TEST(WordReader, DropsAHugeWordInBoundedMemoryAndReadsInBlocks) {
  // 64 MiB of one word, made as it is read, never held.
  auto left = std::make_shared<std::size_t>(64u << 20);
  int calls = 0;
  WordReader r(
      [left, &calls](char* buf, std::size_t size) -> long {
        ++calls;
        if (*left == 0) {
          const char tail[] = " next";
          std::memcpy(buf, tail, 5);
          *left = static_cast<std::size_t>(-1);
          return 5;
        }
        if (*left == static_cast<std::size_t>(-1)) return 0;
        // Each call fills the whole buffer it is offered. With under 2000 calls for 64 MiB, the
        // reader must ask for more than about 33554 bytes per read on average.
        const std::size_t n = std::min(size, *left);
        std::memset(buf, 'z', n);
        *left -= n;
        return static_cast<long>(n);
      });
  const Word w = r.next();
  EXPECT_EQ(w.status, WordStatus::too_long);
  // Only the first kWordLimit bytes are kept; the rest of the word is dropped without being
  // stored, and the reader then finds the next word.
  EXPECT_EQ(w.text, std::string(kWordLimit, 'z'));
  EXPECT_EQ(r.next().text, "next");
  EXPECT_EQ(r.next().status, WordStatus::end);
  EXPECT_LT(calls, 2000) << "reads must fill a buffer, not take a byte at a time";
}

TEST(WordReader, AReadErrorEndsTheInput) {
  int calls = 0;
  // The first read fails and every later read would yield a byte. A count of one therefore shows
  // that the failure ends the input for good.
  WordReader r([&calls](char*, std::size_t) -> long { return ++calls == 1 ? -1 : 1; });
  EXPECT_EQ(r.next().status, WordStatus::end);
  EXPECT_EQ(r.next().status, WordStatus::end);
  EXPECT_EQ(calls, 1) << "nothing is read after the end";
}

TEST(Conversions, LeadingIntegers) {
  // The bounds of a 32-bit int.
  const int64_t lo = -2147483648LL, hi = 2147483647LL;
  const struct {
    std::string word;
    bool ok;
    int64_t value;
  } cases[] = {
      {"12", true, 12},         {"12ab", true, 12},       {"ab", true, 0},
      {"-7x", true, -7},        {"+5", true, 5},          {"-", true, 0},
      {"-0", true, 0},          {"", true, 0},            {"0x1f", true, 0},
      {"2147483647", true, hi}, {"-2147483648", true, lo}, {"2147483648", false, 0},
      {"-2147483649", false, 0}, {"99999999999999999999999", false, 0},
      {"-99999999999999999999999", false, 0},
  };
  // Only leading decimal digits are read, with an optional sign. Text with no digits gives 0 and
  // is still accepted, and "0x1f" stops at the x. A value past either bound is refused with a text
  // that names the word and the range.
  for (const auto& c : cases) {
    const Converted<int64_t> r = leading_integer(c.word, lo, hi, "mode");
    EXPECT_EQ(r.ok, c.ok) << c.word;
    if (c.ok) {
      EXPECT_EQ(r.value, c.value) << c.word;
    } else {
      EXPECT_EQ(r.problem, "mode " + c.word + " is out of range (-2147483648 to 2147483647)");
    }
  }
  // The range is the caller's: 70000 is above the port's 65535, and -1 is below its 0.
  EXPECT_FALSE(leading_integer("70000", 0, 65535, "port").ok);
  EXPECT_TRUE(leading_integer("65535", 0, 65535, "port").ok);
  EXPECT_FALSE(leading_integer("-1", 0, 65535, "port").ok);
}

TEST(Conversions, LeadingFractions) {
  const struct {
    std::string word;
    bool ok;
    float value;
  } cases[] = {
      {"0.25", true, 0.25f},  {".5", true, 0.5f},     {"5.", true, 5.0f},
      {"1e3", true, 1000.0f}, {"1e", true, 1.0f},     {"2.5e-1x", true, 0.25f},
      {"-0.5", true, -0.5f},  {"abc", true, 0.0f},    {".", true, 0.0f},
      {"0x10", true, 0.0f},   {"1e-50", true, 0.0f},  {"3.4e38", true, 3.4e38f},
      {"inf", false, 0},      {"-Infinity", false, 0}, {"nan", false, 0},
      {"NAN(1)", false, 0},   {"1e39", false, 0},     {"-1e39", false, 0},
      {"1e999", false, 0},
  };
  // A leading number in float is read and the rest of the word is ignored, so "1e" gives 1. An
  // underflow such as 1e-50 is accepted as 0. Infinities, NaNs and values beyond float's range,
  // such as 1e39, are refused.
  for (const auto& c : cases) {
    const Converted<float> r = leading_fraction(c.word, "weight");
    EXPECT_EQ(r.ok, c.ok) << c.word;
    if (c.ok) {
      EXPECT_EQ(r.value, c.value) << c.word;
    } else {
      // Only the start of the refusal is fixed; its reason differs from case to case.
      EXPECT_EQ(r.problem.rfind("weight " + c.word + " is ", 0), 0u) << r.problem;
    }
  }
}

TEST(Conversions, TimeAndDateWords) {
  const struct {
    std::string word;
    char sep;
    bool ok;
    int a, b, c;
  } cases[] = {
      {"18:30:00", ':', true, 18, 30, 0},   {"9:5:0", ':', true, 9, 5, 0},
      {"18:30", ':', true, 18, 30, 0},      {"18", ':', true, 18, 0, 0},
      {"noon", ':', true, 0, 0, 0},         {"18::5", ':', true, 18, 0, 0},
      {"-1:+2:3", ':', true, -1, 2, 3},     {"1:2:3:4", ':', true, 1, 2, 3},
      {"1:2:3x", ':', true, 1, 2, 3},       {"32767:0:-32768", ':', true, 32767, 0, -32768},
      {"24/12/1998", '/', true, 24, 12, 1998}, {"24:12:1998", '/', true, 24, 0, 0},
      {"32768:0:0", ':', false, 0, 0, 0},   {"1/1/40000", '/', false, 0, 0, 0},
      {"0:0:99999999999999999999", ':', false, 0, 0, 0},
  };
  // Fields are split at the given separator only. A missing field is 0, fields after the third are
  // ignored, and a field stops at its first non-digit, so "24:12:1998" read with '/' gives 24, 0,
  // 0. Each field must fit a short: 32767 passes and 32768 is refused.
  for (const auto& c : cases) {
    const Converted<Triple> r = scan_triple(c.word, c.sep, "time");
    EXPECT_EQ(r.ok, c.ok) << c.word;
    if (!c.ok) continue;
    EXPECT_EQ(r.value.first, c.a) << c.word;
    EXPECT_EQ(r.value.second, c.b) << c.word;
    EXPECT_EQ(r.value.third, c.c) << c.word;
  }
}

// Rights take bit 0 as r and bit 1 as w. Movie status words take bits 1 to 32 in order, so 36 = 32
// + 4 gives "LOCKED ARCHIVE ". File status words use bits 1 to 8. The system status is one whole
// value from 0 to 4, and any other value gives UNKNOWN.
TEST(Listings, Words) {
  const struct {
    long bits;
    std::string rights, movie, file, system;
  } cases[] = {
      {0, "", "IDLE ", "READY ", "IDLE"},
      {1, "r", "UNKNOWN ", "BUSY ", "NOT ATTACHED"},
      {2, "w", "BUSY ", "UPLOADING ", "INVALID"},
      {3, "rw", "UNKNOWN BUSY ", "BUSY UPLOADING ", "UNKNOWN"},
      {4, "", "LOCKED ", "LOCKED ", "BUSY"},
      {5, "r", "UNKNOWN LOCKED ", "BUSY LOCKED ", "UNKNOWN"},
      {15, "rw", "UNKNOWN BUSY LOCKED CREATING ", "BUSY UPLOADING LOCKED INVALID ", "UNKNOWN"},
      {36, "", "LOCKED ARCHIVE ", "LOCKED ", "UNKNOWN"},
      {63, "rw", "UNKNOWN BUSY LOCKED CREATING ABSTRACT ARCHIVE ", "BUSY UPLOADING LOCKED INVALID ",
       "UNKNOWN"},
      {64, "", "", "", "UNKNOWN"},
      {-1, "rw", "UNKNOWN BUSY LOCKED CREATING ABSTRACT ARCHIVE ", "BUSY UPLOADING LOCKED INVALID ",
       "UNKNOWN"},
  };
  for (const auto& c : cases) {
    // The status functions take a short: -1 stays all ones and names every word, while 64 sets no
    // known bit and names none.
    const short s = static_cast<short>(c.bits);
    EXPECT_EQ(rights_text(c.bits), c.rights) << c.bits;
    EXPECT_EQ(movie_status_words(s), c.movie) << c.bits;
    EXPECT_EQ(file_status_words(s), c.file) << c.bits;
    EXPECT_EQ(system_status_word(s), c.system) << c.bits;
  }
}

TEST(Listings, NumbersAndTimes) {
  req_time t;
  t.res_type = RTYPE_ABSOLUTE;
  t.year = 1998;
  t.month = 2;
  t.day = 1;
  t.hour = 9;
  t.minute = 5;
  t.second = 0;
  // Numbers are not padded, so 9:05 shows as 9:5:0. The two forms differ only in which half comes
  // first.
  EXPECT_EQ(time_first(t), "9:5:0 1/2/1998");
  EXPECT_EQ(date_first(t), "1/2/1998 9:5:0");
  t.year = -1;
  EXPECT_EQ(date_first(t), "1/2/-1 9:5:0");

  const struct {
    float value;
    std::string text;
  } floats[] = {{650, "650"}, {1234.5678f, "1234.57"}, {0.1f, "0.1"}, {1e7f, "1e+07"},
                {-1.5f, "-1.5"}, {0, "0"}};
  // The expected texts keep six significant digits: 1234.5678 rounds to 1234.57, and 1e7 turns to
  // exponent form.
  for (const auto& f : floats) EXPECT_EQ(float_text(f.value), f.text);
}

TEST(Listings, ServerTextsEscapedOnlyForATerminal) {
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"plain name", "plain name"},
      {"al\x1b[2Jien", "al\\x1B[2Jien"},
      {"tab\there", "tab\\x09here"},
      {"line\nend\r", "line\\x0Aend\\x0D"},
      {"del\x7f", "del\\x7F"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  // For a terminal, control bytes and DEL become \xHH in capitals. Bytes of 0x80 and above pass
  // unchanged, so UTF-8 stays readable. Without a terminal, nothing is changed.
  for (const auto& c : cases) {
    EXPECT_EQ(shown(c.text.c_str(), true), c.escaped);
    EXPECT_EQ(shown(c.text.c_str(), false), c.text);
  }
  // A single movie with a name, an owner and permissions 2. Both texts are escaped, and 2 gives
  // the right "w".
  dir_contents d;
  d.movies.length(1);
  d.movies[0].name = "a\x01";
  d.movies[0].owner = "o\x02";
  d.movies[0].permissions = 2;
  EXPECT_EQ(directory_listing(d, true), "Movies:\nName:a\\x01 Rights:w Owner:o\\x02\n\nSubdirectories:\n");
}

// Lookup is case-sensitive and whole-word: a prefix, other case or a NUL after the name finds
// nothing.
TEST(CommandTable, LookupIsExactAndInTableOrder) {
  EXPECT_EQ(find_command("HELP"), nullptr);
  EXPECT_EQ(find_command("hel"), nullptr);
  EXPECT_EQ(find_command(std::string("help\0x", 6)), nullptr);
  ASSERT_NE(find_command("help"), nullptr);
  EXPECT_EQ(find_command("help")->command_id, kActionHelp);
  // cd and change_dir are two rows for one action.
  EXPECT_EQ(find_command("cd")->command_id, find_command("change_dir")->command_id);
  EXPECT_EQ(find_command("request_movie_on")->arg_count, 4);
  const std::string help = help_text();
  EXPECT_EQ(help.rfind("\nHere's the list of available commands:\nregister_user\nlogin\n", 0), 0u);
  // The help lists rows in table order. Its last 15 bytes are exactly quit, exit and help, each
  // with its line end.
  EXPECT_EQ(help.substr(help.size() - 15), "quit\nexit\nhelp\n");
}

// The action number and the handler of a row are two fields: words share
// one exactly when they share the other, so help, lookup and dispatch agree.
TEST(CommandTable, WordsShareAnActionExactlyWhenTheyShareAHandler) {
  // The table ends at a row whose name is null. Each row must have a handler and between 0 and 4
  // arguments.
  for (const command_table* a = kCommands; a->name; ++a) {
    EXPECT_NE(a->handler, nullptr) << a->name;
    EXPECT_GE(a->arg_count, 0) << a->name;
    EXPECT_LE(a->arg_count, 4) << a->name;
    for (const command_table* b = kCommands; b->name; ++b) {
      // Every pair is checked, a row with itself included. Equal action numbers must go with equal
      // handlers, and the other way round.
      EXPECT_EQ(a->command_id == b->command_id, a->handler == b->handler)
          << a->name << " and " << b->name;
      if (a->handler == b->handler) {
        // Rows sharing a handler must also take the same number of arguments, or the same action
        // would be read differently by its two words.
        EXPECT_EQ(a->arg_count, b->arg_count) << a->name << " and " << b->name;
      }
    }
  }
}

// Quoted words, as the client's commands read them: the quotes group blanks
// and are not part of the word; a quote elsewhere is an ordinary byte.
std::vector<std::string> quoted_words(WordReader& r) {
  std::vector<std::string> words;
  // An unclosed quote, a quote inside a word and a quoted word each get a mark, so an empty quoted
  // word can be told from none.
  for (Word w = r.next(); w.status != WordStatus::end; w = r.next())
    words.push_back(w.status == WordStatus::open_quote     ? "OPEN:" + w.text
                    : w.status == WordStatus::quote_inside ? "INSIDE:" + w.text
                    : w.quoted                             ? "Q:" + w.text
                                                           : w.text);
  return words;
}

TEST(WordReader, QuotesGroupANameWithBlanksInEveryChunking) {
  const struct {
    std::string input;
    std::vector<std::string> words;
  } cases[] = {
      {"mkdir \"my films\"\n", {"mkdir", "Q:my films"}},
      {"mkdir 'my films' x\n", {"mkdir", "Q:my films", "x"}},
      {"cd \"it's here\"\n", {"cd", "Q:it's here"}},
      {"cd 'say \"hi\"'\n", {"cd", "Q:say \"hi\""}},
      {"cd it's\n", {"cd", "it's"}},
      {"cd a\"b\" c\n", {"cd", "a\"b\"", "c"}},
      {"cd \"\"\n", {"cd", "Q:"}},
      {"cd \"\t tab \"\n", {"cd", "Q:\t tab "}},
      // An open quote ends at its line: the next line is read afresh.
      {"cd \"my films\npwd\n", {"cd", "OPEN:my films", "pwd"}},
      {"cd \"my films", {"cd", "OPEN:my films"}},
      {"cd \"my\"films pwd\n", {"cd", "INSIDE:myfilms", "pwd"}},
      {"\"pwd\"\n", {"Q:pwd"}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {1u, 2u, 5u, 65536u}) {
      // Quotes::on turns on grouping by quotes; the plain reader below leaves it off.
      WordReader r(pieces(c.input, chunk), kWordLimit, 64, Quotes::on);
      EXPECT_EQ(quoted_words(r), c.words) << "chunk " << chunk << ": " << c.input;
    }
  }
  // Without quoting (the naming file, the archive reference file) a quote is a byte.
  WordReader plain(pieces("\"a b\"", 3));
  EXPECT_EQ(all_words(plain), (std::vector<std::string>{"\"a", "b\""}));
  // The limit holds inside quotes too.
  WordReader r(pieces("'" + std::string(600, 'q') + "' next", 7), kWordLimit, 64, Quotes::on);
  const Word w = r.next();
  EXPECT_EQ(w.status, WordStatus::too_long);
  EXPECT_EQ(w.text, std::string(kWordLimit, 'q'));
  EXPECT_EQ(r.next().text, "next");
}

// What the command loop gets from its input: each command with its
// arguments, or the line that refuses it.
std::vector<std::string> commands_of(const std::string& input, ArgumentLines lines) {
  // Three-byte reads make commands and their arguments straddle reads.
  WordReader words(pieces(input, 3), kWordLimit, 64, Quotes::on);
  CommandReader reader(words, lines);
  std::vector<std::string> out;
  // A refused reading is shown by its problem text. A command is shown as its word with each
  // argument in brackets.
  for (ReadCommand c = reader.next(); c.status != ReadStatus::end; c = reader.next()) {
    if (c.status != ReadStatus::command) {
      out.push_back(reading_problem_text(c));
      continue;
    }
    std::string line = c.word;
    for (const std::string& a : c.args) line += " [" + a + "]";
    out.push_back(line);
  }
  return out;
}

// A command that lacks an argument must never take the next command word as that argument.
TEST(CommandReader, AMissingArgumentNeverTakesTheNextCommand) {
  const std::string missing_cd = "cd: an argument is missing; the form is cd PATH; nothing sent\n";
  const std::string missing_request =
      "request_movie: an argument is missing; the form is request_movie PATH HH:MM:SS "
      "DD/MM/YYYY; nothing sent\n";
  const struct {
    std::string input;
    ArgumentLines lines;
    std::vector<std::string> commands;
  } cases[] = {
      {"cd movies pwd\n", ArgumentLines::later_too, {"cd [movies]", "pwd"}},
      {"cd\npwd\n", ArgumentLines::later_too, {missing_cd, "pwd"}},
      {"request_movie m\ndir\n", ArgumentLines::later_too, {missing_request, "dir"}},
      {"request_movie m 20:00\nhelp\n", ArgumentLines::later_too, {missing_request, "help"}},
      // Piped input may carry arguments on later lines, when no command starts them.
      {"lock_movie\nalien\n7:0:0\n1/1/2000\n", ArgumentLines::later_too,
       {"lock_movie [alien] [7:0:0] [1/1/2000]"}},
      {"cd\n\"pwd\"\n", ArgumentLines::later_too, {"cd [pwd]"}},
      // On the command's own line a command word is an argument like any other.
      {"get_movie_info dir\n", ArgumentLines::later_too, {"get_movie_info [dir]"}},
      // At a terminal the line end is the end of the command.
      {"cd\nmovies\n", ArgumentLines::own_line,
       {missing_cd, "No such command! Type <<help>> for list of available commands\n"}},
      {"cd   \t\npwd\n", ArgumentLines::own_line, {missing_cd, "pwd"}},
      {"mkdir \"my films\"\ncd 'my films'\n", ArgumentLines::own_line,
       {"mkdir [my films]", "cd [my films]"}},
      {"mkdir \"my films\n", ArgumentLines::own_line,
       {"mkdir: a quote is not closed on its line (a name with blanks is written \"like this\" "
        "or 'like this'); nothing sent\n"}},
      {"mkdir \"my\"films\n", ArgumentLines::own_line,
       {"mkdir: a quote stands inside an argument word (a name with blanks is written \"like "
        "this\" or 'like this'); nothing sent\n"}},
      {"\"pw\nd\n", ArgumentLines::later_too,
       {"Quote not closed on its line (a name with blanks is written \"like this\" or 'like "
        "this')! Type <<help>> for list of available commands\n",
        "No such command! Type <<help>> for list of available commands\n"}},
      // The input's end while arguments are awaited runs nothing, says nothing.
      {"pwd\nrequest_movie alien 18:30:00", ArgumentLines::later_too, {"pwd"}},
      {"cd " + std::string(500, 'b') + " pwd\n", ArgumentLines::own_line,
       {"cd: an argument word is longer than 499 characters; nothing sent\n", "pwd"}},
  };
  // Each input is read through a fresh reader, so no state carries from one case to the next.
  for (const auto& c : cases)
    EXPECT_EQ(commands_of(c.input, c.lines), c.commands) << c.input;
}

// A time needs three fields within the day's ranges. A date needs day, month and four-digit year,
// and must exist: 29/2/2096 passes, while 29/2/2100 and 31/2/2098 do not. The all-zero date is
// accepted only together with the all-zero time.
TEST(Conversions, PlayAndLockTimes) {
  const std::string time_form =
      " is not a time of day; the form is HH:MM:SS (hours 0 to 23, minutes and seconds 0 to 59)";
  const std::string date_form = " is not a date; the form is DD/MM/YYYY (for example 31/12/2098)";
  const struct {
    std::string time, date;
    std::string problem;  // empty: accepted
    When when;
  } cases[] = {
      {"18:30:00", "24/12/1998", "", {1998, 12, 24, 18, 30, 0}},
      {"20:00", "31/12/2098", "", {2098, 12, 31, 20, 0, 0}},
      {"0:0:0", "29/2/2096", "", {2096, 2, 29, 0, 0, 0}},
      {"23:59:59", "1/1/2000", "", {2000, 1, 1, 23, 59, 59}},
      // All zero: the server's now, for a lock.
      {"0:0:0", "0/0/0", "", {0, 0, 0, 0, 0, 0}},
      {"25:00:00", "31/12/2098", "time 25:00:00" + time_form, {}},
      {"12:60:00", "31/12/2098", "time 12:60:00" + time_form, {}},
      {"noon", "31/12/2098", "time noon" + time_form, {}},
      {"18", "31/12/2098", "time 18" + time_form, {}},
      {"1:2:3:4", "31/12/2098", "time 1:2:3:4" + time_form, {}},
      {"-1:00:00", "31/12/2098", "time -1:00:00" + time_form, {}},
      {"20:00", "2098-12-31", "date 2098-12-31" + date_form, {}},
      {"20:00", "24/12", "date 24/12" + date_form, {}},
      {"20:00", "31/2/2098", "date 31/2/2098" + date_form, {}},
      {"20:00", "29/2/2100", "date 29/2/2100" + date_form, {}},
      {"20:00", "31/12/98", "date 31/12/98" + date_form, {}},
      {"20:00", "1/13/2098", "date 1/13/2098" + date_form, {}},
      {"20:00", "0/0/0", "date 0/0/0" + date_form, {}},
      {"20:00", "tomorrow", "date tomorrow" + date_form, {}},
      // A number beyond its field keeps its own refusal.
      {"99999:0:0", "24/12/1998", "time 99999:0:0 is out of range (-32768 to 32767)", {}},
      {"18:30:00", "24/12/40000", "date 24/12/40000 is out of range (-32768 to 32767)", {}},
  };
  // When accepted, the problem text is empty; when refused, it is the exact text the cases give.
  for (const auto& c : cases) {
    const Converted<When> r = read_when(c.time, c.date);
    EXPECT_EQ(r.ok, c.problem.empty()) << c.time << " " << c.date;
    EXPECT_EQ(r.problem, c.problem) << c.time << " " << c.date;
    if (!r.ok) continue;
    const When& w = r.value;
    EXPECT_EQ(std::vector<int>({w.year, w.month, w.day, w.hour, w.minute, w.second}),
              std::vector<int>({c.when.year, c.when.month, c.when.day, c.when.hour,
                                c.when.minute, c.when.second}))
        << c.time << " " << c.date;
  }
}

// Digits are read as by leading_integer, so "12ab" gives 12. A word with no leading digit, even an
// empty one, is refused with the list of modes.
TEST(Conversions, AccessModes) {
  const std::string not_a_mode =
      " is not a number; the mode is 0 (no rights), 1 (read), 2 (write) or 3 (read and write)";
  EXPECT_EQ(mode_number("3").value, 3);
  EXPECT_EQ(mode_number("12ab").value, 12);
  EXPECT_TRUE(mode_number("0").ok);
  EXPECT_EQ(mode_number("rw").problem, "mode rw" + not_a_mode);
  EXPECT_EQ(mode_number("").problem, "mode " + not_a_mode);
  EXPECT_EQ(mode_number("2147483648").problem,
            "mode 2147483648 is out of range (-2147483648 to 2147483647)");
}

TEST(Followups, NamesAsTheyAreTypedAgain) {
  // A name is left bare unless it needs quotes. A blank or an empty name takes double quotes, and
  // a name holding a double quote takes single quotes.
  EXPECT_EQ(typed("alien"), "alien");
  EXPECT_EQ(typed("my films/alien"), "\"my films/alien\"");
  EXPECT_EQ(typed("say \"hi\""), "'say \"hi\"'");
  EXPECT_EQ(typed(""), "\"\"");
  EXPECT_EQ(copy_goes_on("my film"),
            "The copy has only started and goes on: get_movie_info \"my film\" shows it "
            "UPLOADING until it is complete\n");
  EXPECT_EQ(stays_detached(true, "archive9", "nosuchgate"),
            "The archive archive9 stays NOT ATTACHED: nothing is bound under nosuchgate in the "
            "naming service; start its gateway under that name, then unregister_AS archive9 and "
            "register_AS again\n");
}

TEST(Options, HelpNameAndRefusals) {
  const struct {
    std::vector<std::string> args;
    OptionsRead read;
    std::string name;
  } cases[] = {
      {{"-n", "koru"}, OptionsRead::run, "koru"},
      {{"-nkoru"}, OptionsRead::run, "koru"},
      {{"-n", "a", "-n", "b"}, OptionsRead::run, "b"},
      {{"--help"}, OptionsRead::help, ""},
      {{"-h"}, OptionsRead::help, ""},
      {{"-n", "koru", "--help"}, OptionsRead::help, ""},
      {{"-n", "koru", "-h"}, OptionsRead::help, ""},
      // As -n's value, or after the options, it is no request for help.
      {{"-n", "--help"}, OptionsRead::run, "--help"},
      {{"-n", "koru", "word", "--help"}, OptionsRead::run, "koru"},
      {{"-x", "-n", "koru"}, OptionsRead::bad, ""},
      {{"--version"}, OptionsRead::bad, ""},
      {{"-n"}, OptionsRead::bad, ""},
      {{}, OptionsRead::no_name, ""},
  };
  // The name is filled only when the client is to run, and it then holds the value of the last -n.
  // A help request, a bad option or a missing name leaves it empty.
  for (const auto& c : cases) {
    std::string name;
    EXPECT_EQ(parse_client_options(c.args, name), c.read) << ::testing::PrintToString(c.args);
    EXPECT_EQ(name, c.name) << ::testing::PrintToString(c.args);
  }
  // The usage names the program by its base name, so "/usr/bin/koru_client" shows as koru_client.
  const std::string usage = usage_text("/usr/bin/koru_client");
  EXPECT_EQ(usage.rfind("Usage: koru_client -n<NsName>\n  NsName:\t server name in Naming Service\n", 0),
            0u);
  EXPECT_NE(usage.find("NS_IOR_FILE"), std::string::npos);
  EXPECT_NE(usage.find("KORU_CLIENT_CALL_TIMEOUT"), std::string::npos);
}

TEST(CommandTable, EveryRowHasAFormOfItsArguments) {
  // A form's words, counted as blanks plus one, must equal the row's arguments. For example, "PATH
  // HH:MM:SS DD/MM/YYYY" has two blanks, so three words. An empty form means none.
  for (const command_table* c = kCommands; c->name; ++c) {
    ASSERT_NE(c->form, nullptr) << c->name;
    const std::string form = c->form;
    const long words = form.empty() ? 0 : 1 + std::count(form.begin(), form.end(), ' ');
    EXPECT_EQ(words, c->arg_count) << c->name << ": " << form;
  }
  // command_form puts the command's word before its form. A command with no arguments is just the
  // word.
  EXPECT_EQ(command_form(*find_command("register_VFS")), "register_VFS GATEWAY NAME MAX_MB");
  EXPECT_EQ(command_form(*find_command("pwd")), "pwd");
}

}  // namespace
