// The five lines of the gateway's configuration file.
#include "bed.h"
#include "config_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// The first case shows the fixed order of the five lines: address, port, directory, user,
// password. The sixth line is never looked at, so the parse stops after the fifth.
TEST(Config, Values) {
  ConfigResult r = parse_config("127.0.0.1\n2121\narchive/movies\nuser\nsecret\nignored\n");
  ASSERT_EQ(r.problem, ConfigProblem::none);
  EXPECT_EQ(r.params.ip, "127.0.0.1");
  EXPECT_EQ(r.params.port, 2121u);
  EXPECT_EQ(r.params.dir, "archive/movies");
  EXPECT_EQ(r.params.user, "user");
  EXPECT_EQ(r.params.password, "secret");

  // The longest address, blanks and a tail around the port, an empty
  // directory, a last line without its newline.
  r = parse_config("255.255.255.255\n  21 #\n\nu\np");
  ASSERT_EQ(r.problem, ConfigProblem::none);
  EXPECT_EQ(r.params.ip, "255.255.255.255");
  // The port line "  21 #" still gives 21, so leading blanks and anything after the digits are not
  // part of the number.
  EXPECT_EQ(r.params.port, 21u);
  EXPECT_EQ(r.params.dir, "");
  EXPECT_EQ(r.params.password, "p");

  r = parse_config("h\n21\n\nu\n\n");  // an empty password is a line too
  ASSERT_EQ(r.problem, ConfigProblem::none);
  EXPECT_EQ(r.params.password, "");

  // What follows the fifth line, a CR LF too, is no concern.
  EXPECT_EQ(parse_config("h\n21\n\nu\np\nmore\r\n").problem, ConfigProblem::none);
}

TEST(Config, Problems) {
  // A 128-character directory and a 20-character user or password are too long, while the final
  // check accepts 127 and 19. So each size here sits one past its line's limit, as the
  // 16-character address does against the 15-character longest one.
  const std::string long_dir(128, 'd'), long_user(20, 'u');
  struct {
    std::string text;
    ConfigProblem problem;
    int line;
  } cases[] = {
      {"", ConfigProblem::wrong_format, 1},
      {"127.0.0.1\n21\ndir\nuser\n", ConfigProblem::wrong_format, 5},
      {"127.0.0.1\n21\ndir\nuser", ConfigProblem::wrong_format, 5},
      {"255.255.255.2550\n21\n\nu\np\n", ConfigProblem::line_too_long, 1},
      {"h\n0000000021\n\nu\np\n", ConfigProblem::line_too_long, 2},
      {"h\n21\n" + long_dir + "\nu\np\n", ConfigProblem::line_too_long, 3},
      {"h\n21\n\n" + long_user + "\np\n", ConfigProblem::line_too_long, 4},
      {"h\n21\n\nu\n" + long_user + "\n", ConfigProblem::line_too_long, 5},
      {"h\nftp\n\nu\np\n", ConfigProblem::bad_port, 2},
      {"h\n\n\nu\np\n", ConfigProblem::bad_port, 2},
      {"h\n-21\n\nu\np\n", ConfigProblem::bad_port, 2},
      {"h\n0\n\nu\np\n", ConfigProblem::bad_port, 2},
      {"h\n65536\n\nu\np\n", ConfigProblem::bad_port, 2},
      {"255.255.255.255\r\n21\r\n\r\nu\r\np\r\n", ConfigProblem::carriage_return, 1},
      {"h\n21\n\nu\np\r\n", ConfigProblem::carriage_return, 5},
      {"h\n21\nd\ri\nu\np\n", ConfigProblem::carriage_return, 3},
  };
  for (const auto& c : cases) {
    ConfigResult r = parse_config(c.text);
    EXPECT_EQ(r.problem, c.problem) << c.text;
    EXPECT_EQ(r.line, c.line) << c.text;
  }
  // Directory 127 characters, user and password 19 each: the largest that still parse, one below
  // the line_too_long cases above.
  EXPECT_EQ(parse_config("h\n21\n" + long_dir.substr(1) + "\n" + long_user.substr(1) + "\n" +
                         long_user.substr(1) + "\n")
                .problem,
            ConfigProblem::none);
}

// read_config_file keeps at most kConfigReadLimit bytes of a regular file and reports its mode. A
// directory, a FIFO, a character device and a missing path all return false.
TEST(Config, OnlyRegularFilesAreReadAndOnlyUpToTheLimit) {
  const std::string dir = bed::make_temp_dir("vgread");
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir + "/big";
  // The file is 100000 bytes, so the size check below shows the read is cut at kConfigReadLimit
  // instead of failing.
  bed::write_file(big, std::string(100000, 'x'));
  std::string text;
  mode_t mode = 0;
  ASSERT_TRUE(read_config_file(big, text, mode));
  EXPECT_EQ(text.size(), kConfigReadLimit);
  EXPECT_TRUE(S_ISREG(mode));
  for (const std::string& path : {dir, fifo, std::string("/dev/zero"), dir + "/none"})
    EXPECT_FALSE(read_config_file(path, text, mode)) << path;
}

// Each line is exactly its kConfigLineLimits length and 1000 't' bytes follow, so the read limit
// must cover a file of five full lines plus one extra character in any of them.
TEST(Config, TheLimitKeepsTheLongestFileWholeAndShowsEveryLongLine) {
  const std::string dir = bed::make_temp_dir("vglimit");
  std::string lines[5];
  for (int i = 0; i < 5; ++i) lines[i] = std::string(kConfigLineLimits[i], 'a' + i);
  // The port line becomes nine digits that still read as 21, since a line of 'b's would not be a
  // number.
  lines[1] = "000000021";
  // longer is the index of the line that gets one extra 'z', or -1 for none. The result is
  // parse_config of whatever read_config_file kept.
  auto file_of = [&](int longer) {
    std::string text;
    for (int i = 0; i < 5; ++i) text += lines[i] + (i == longer ? "z" : "") + "\n";
    const std::string path = dir + "/conf" + std::to_string(longer);
    bed::write_file(path, text + std::string(1000, 't'));
    std::string read;
    mode_t mode = 0;
    EXPECT_TRUE(read_config_file(path, read, mode));
    return parse_config(read);
  };
  const ConfigResult whole = file_of(-1);
  ASSERT_EQ(whole.problem, ConfigProblem::none);
  // With no line lengthened the password comes out whole, so the read limit kept all five lines.
  EXPECT_EQ(whole.params.password, lines[4]);
  EXPECT_EQ(whole.params.port, 21u);
  // Line i made one character too long must be reported as line_too_long at line i + 1, the fifth
  // included, so the limit leaves room for one character past the longest valid file.
  for (int i = 0; i < 5; ++i) {
    const ConfigResult r = file_of(i);
    EXPECT_EQ(r.problem, ConfigProblem::line_too_long) << i;
    EXPECT_EQ(r.line, i + 1);
  }
}

// Only the group and other permission bits count: 0600 and 0700 are not readable by others, while
// 0640 (group read) and 0604 (other read) are.
TEST(Config, ReadableByOthers) {
  EXPECT_FALSE(readable_by_others(S_IFREG | 0600));
  EXPECT_FALSE(readable_by_others(S_IFREG | 0700));
  EXPECT_TRUE(readable_by_others(S_IFREG | 0640));
  EXPECT_TRUE(readable_by_others(S_IFREG | 0604));
}

}  // namespace
