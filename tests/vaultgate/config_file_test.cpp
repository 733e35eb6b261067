// The five lines of the gateway's configuration file.
#include "config_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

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
  EXPECT_EQ(r.params.port, 21u);
  EXPECT_EQ(r.params.dir, "");
  EXPECT_EQ(r.params.password, "p");

  r = parse_config("h\n21\n\nu\n\n");  // an empty password is a line too
  ASSERT_EQ(r.problem, ConfigProblem::none);
  EXPECT_EQ(r.params.password, "");
}

TEST(Config, Problems) {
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
  };
  for (const auto& c : cases) {
    ConfigResult r = parse_config(c.text);
    EXPECT_EQ(r.problem, c.problem) << c.text;
    EXPECT_EQ(r.line, c.line) << c.text;
  }
  EXPECT_EQ(parse_config("h\n21\n" + long_dir.substr(1) + "\n" + long_user.substr(1) + "\n" +
                         long_user.substr(1) + "\n")
                .problem,
            ConfigProblem::none);
}

TEST(Config, ReadableByOthers) {
  EXPECT_FALSE(readable_by_others(S_IFREG | 0600));
  EXPECT_FALSE(readable_by_others(S_IFREG | 0700));
  EXPECT_TRUE(readable_by_others(S_IFREG | 0640));
  EXPECT_TRUE(readable_by_others(S_IFREG | 0604));
}

}  // namespace
