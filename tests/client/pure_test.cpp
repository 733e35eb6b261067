// The client's pure parts: the word reader in any chunking, the number and
// time conversions, the pieces of the listings and the command table.
#include "command_table.h"
#include "conversions.h"
#include "listings.h"
#include "word_reader.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

// A source handing out text in pieces of at most chunk bytes.
WordReader::Source pieces(const std::string& text, std::size_t chunk, int* calls = nullptr) {
  auto pos = std::make_shared<std::size_t>(0);
  return [text, chunk, pos, calls](char* buf, std::size_t size) -> long {
    if (calls) ++*calls;
    const std::size_t n = std::min({chunk, size, text.size() - *pos});
    std::memcpy(buf, text.data() + *pos, n);
    *pos += n;
    return static_cast<long>(n);
  };
}

std::vector<std::string> all_words(WordReader& r) {
  std::vector<std::string> words;
  for (Word w = r.next(); w.status != WordStatus::end; w = r.next())
    words.push_back(w.status == WordStatus::too_long   ? "LONG:" + w.text
                    : w.status == WordStatus::nul_byte ? "NUL:" + w.text
                                                       : w.text);
  return words;
}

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
        const std::size_t n = std::min(size, *left);
        std::memset(buf, 'z', n);
        *left -= n;
        return static_cast<long>(n);
      });
  const Word w = r.next();
  EXPECT_EQ(w.status, WordStatus::too_long);
  EXPECT_EQ(w.text, std::string(kWordLimit, 'z'));
  EXPECT_EQ(r.next().text, "next");
  EXPECT_EQ(r.next().status, WordStatus::end);
  EXPECT_LT(calls, 2000) << "reads must fill a buffer, not take a byte at a time";
}

TEST(WordReader, AReadErrorEndsTheInput) {
  int calls = 0;
  WordReader r([&calls](char*, std::size_t) -> long { return ++calls == 1 ? -1 : 1; });
  EXPECT_EQ(r.next().status, WordStatus::end);
  EXPECT_EQ(r.next().status, WordStatus::end);
  EXPECT_EQ(calls, 1) << "nothing is read after the end";
}

TEST(Conversions, LeadingIntegers) {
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
  for (const auto& c : cases) {
    const Converted<int64_t> r = leading_integer(c.word, lo, hi, "mode");
    EXPECT_EQ(r.ok, c.ok) << c.word;
    if (c.ok) {
      EXPECT_EQ(r.value, c.value) << c.word;
    } else {
      EXPECT_EQ(r.problem, "mode " + c.word + " is out of range (-2147483648 to 2147483647)");
    }
  }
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
  for (const auto& c : cases) {
    const Converted<float> r = leading_fraction(c.word, "weight");
    EXPECT_EQ(r.ok, c.ok) << c.word;
    if (c.ok) {
      EXPECT_EQ(r.value, c.value) << c.word;
    } else {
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
  for (const auto& c : cases) {
    const Converted<Triple> r = scan_triple(c.word, c.sep, "time");
    EXPECT_EQ(r.ok, c.ok) << c.word;
    if (!c.ok) continue;
    EXPECT_EQ(r.value.first, c.a) << c.word;
    EXPECT_EQ(r.value.second, c.b) << c.word;
    EXPECT_EQ(r.value.third, c.c) << c.word;
  }
}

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
  EXPECT_EQ(time_first(t), "9:5:0 1/2/1998");
  EXPECT_EQ(date_first(t), "1/2/1998 9:5:0");
  t.year = -1;
  EXPECT_EQ(date_first(t), "1/2/-1 9:5:0");

  const struct {
    float value;
    std::string text;
  } floats[] = {{650, "650"}, {1234.5678f, "1234.57"}, {0.1f, "0.1"}, {1e7f, "1e+07"},
                {-1.5f, "-1.5"}, {0, "0"}};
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
  for (const auto& c : cases) {
    EXPECT_EQ(shown(c.text.c_str(), true), c.escaped);
    EXPECT_EQ(shown(c.text.c_str(), false), c.text);
  }
  dir_contents d;
  d.movies.length(1);
  d.movies[0].name = "a\x01";
  d.movies[0].owner = "o\x02";
  d.movies[0].permissions = 2;
  EXPECT_EQ(directory_listing(d, true), "Movies:\nName:a\\x01 Rights:w Owner:o\\x02\n\nSubdirectories:\n");
}

TEST(CommandTable, LookupIsExactAndInTableOrder) {
  EXPECT_EQ(find_command("HELP"), nullptr);
  EXPECT_EQ(find_command("hel"), nullptr);
  EXPECT_EQ(find_command(std::string("help\0x", 6)), nullptr);
  ASSERT_NE(find_command("help"), nullptr);
  EXPECT_EQ(find_command("help")->command_id, kActionHelp);
  EXPECT_EQ(find_command("cd")->command_id, find_command("change_dir")->command_id);
  EXPECT_EQ(find_command("request_movie_on")->arg_count, 4);
  const std::string help = help_text();
  EXPECT_EQ(help.rfind("\nHere's the list of available commands:\nregister_user\nlogin\n", 0), 0u);
  EXPECT_EQ(help.substr(help.size() - 15), "quit\nexit\nhelp\n");
}

// The action number and the handler of a row are two fields: words share
// one exactly when they share the other, so help, lookup and dispatch agree.
TEST(CommandTable, WordsShareAnActionExactlyWhenTheyShareAHandler) {
  for (const command_table* a = kCommands; a->name; ++a) {
    EXPECT_NE(a->handler, nullptr) << a->name;
    EXPECT_GE(a->arg_count, 0) << a->name;
    EXPECT_LE(a->arg_count, 4) << a->name;
    for (const command_table* b = kCommands; b->name; ++b) {
      EXPECT_EQ(a->command_id == b->command_id, a->handler == b->handler)
          << a->name << " and " << b->name;
      if (a->handler == b->handler) {
        EXPECT_EQ(a->arg_count, b->arg_count) << a->name << " and " << b->name;
      }
    }
  }
}

}  // namespace
