// playgate's command line, the place of the superuser's password among its
// words, and the password file of -R.
#include "bed.h"
#include "naming_checks.h"
#include "options.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

// The tests below require -h, -n and -k, exactly one of -r or -R, and exactly one of -f or -i. -p,
// -a and -l default to ./passwd, ./serverACL and ./playersOwners. The last naming field counts the
// -e flags: two in the second case and one in the third.
TEST(PlaygateOptions, AcceptedForms) {
  struct Case {
    Args args;
    std::string password, password_file, host, passwd, acl, players;
    bed::Naming naming;
  } cases[] = {
      {{"-r", "pw", "-h", "smc", "-n", "pg", "-k", "kill", "-f", "NS.ior"},
       "pw", "", "smc", "./passwd", "./serverACL", "./playersOwners", {"pg", "kill", "NS.ior", "", 0}},
      {{"-Rpw.txt", "-hsmc", "-npg", "-kkill", "-iIOR:00", "-pP", "-aA", "-lL", "-e", "-e"},
       "", "pw.txt", "smc", "P", "A", "L", {"pg", "kill", "", "IOR:00", 2}},
      // A repeated option keeps its last value; flags cluster with an argument.
      {{"-r", "one", "-er", "two", "-h", "a", "-h", "b", "-n", "v", "-k", "k", "-i", "r"},
       "two", "", "b", "./passwd", "./serverACL", "./playersOwners", {"v", "k", "", "r", 1}},
      {{"-r", "", "-h", "a", "-n", "v", "-k", "k", "-f", ""},
       "", "", "a", "./passwd", "./serverACL", "./playersOwners", {"v", "k", "", "", 0}},
  };
  for (const Case& c : cases) {
    PlaygateOptions o;
    ASSERT_TRUE(parse_options(c.args, o)) << c.args[0];
    EXPECT_EQ(o.root_password, c.password);
    // The password counts as given in argv exactly when no -R file was named, even if the -r
    // argument was empty (fourth case).
    EXPECT_EQ(o.password_in_argv, c.password_file.empty());
    EXPECT_EQ(o.root_password_file, c.password_file);
    EXPECT_EQ(o.host, c.host);
    EXPECT_EQ(o.passwd_file, c.passwd);
    EXPECT_EQ(o.acl_file, c.acl);
    EXPECT_EQ(o.player_file, c.players);
    bed::expect_naming(o, c.naming);
  }
}

TEST(PlaygateOptions, RefusedForms) {
  const Args base = {"-h", "c", "-n", "v", "-k", "k", "-f", "x"};
  auto with = [&](Args extra) {
    Args a = base;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  // The last case starts with a plain word. Option parsing stops at it, as password_spans shows,
  // so the required options after it are never read.
  const Args cases[] = {
      {},
      base,                                                  // neither -r nor -R
      with({"-r", "p", "-R", "f"}),                          // both
      {"-r", "p", "-n", "v", "-k", "k", "-f", "x"},          // no -h
      {"-r", "p", "-h", "c", "-k", "k", "-f", "x"},          // no -n
      {"-r", "p", "-h", "c", "-n", "v", "-f", "x"},          // no -k
      {"-r", "p", "-h", "c", "-n", "v", "-k", "k"},          // neither -f nor -i
      with({"-r", "p", "-i", "r"}),                          // both
      with({"-r", "p", "-z"}),                               // unknown option
      with({"-r"}),                                          // argument missing
      {"rest", "-r", "p", "-h", "c", "-n", "v", "-k", "k", "-f", "x"},
  };
  for (const Args& args : cases) {
    PlaygateOptions o;
    EXPECT_FALSE(parse_options(args, o)) << (args.empty() ? "(none)" : args.back());
  }
}

// Each span gives the word index and the character offset at which a password begins. "-rpw" as
// word 2 gives {2, 2}, and "-erpw" gives {0, 3} after the clustered e and r. Words are scanned
// option by option, so a "-r" consumed as another option's argument yields no span, and so does a
// "-r" with no argument after it.
TEST(PlaygateOptions, PasswordSpansAreTheWordsReadAsMinusR) {
  struct Case {
    Args args;
    std::vector<Span> spans;
  } cases[] = {
      {{"-r", "pw", "-h", "x"}, {{1, 0}}},
      {{"-h", "x", "-rpw"}, {{2, 2}}},
      {{"-erpw"}, {{0, 3}}},
      {{"-r", "a", "-e", "-r", "b"}, {{1, 0}, {4, 0}}},
      {{"-h", "-r", "-n", "v"}, {}},          // "-r" is the argument of -h
      {{"-R", "-r"}, {}},                     // and here of -R
      {{"-r", "-h"}, {{1, 0}}},               // "-h" is the password
      {{"-e", "--", "-r", "x"}, {}},          // options end at "--"
      {{"word", "-r", "x"}, {}},              // and at the first non-option
      {{"-z", "-r", "x"}, {}},                // and at an unknown option
      {{"-r"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(password_spans(c.args), c.spans) << c.args[0];
}

// Only the first line is returned, without its newline, and an empty file gives an empty password.
// others is set when the file has group or other permission bits, as with 0640 and 0644. A missing
// path or a directory fails.
TEST(PlaygateOptions, PasswordFileGivesItsFirstLineAndWhoMayReadIt) {
  const std::string dir = bed::make_temp_dir("playgate-pw");
  struct Case {
    std::string name, content;
    mode_t mode;
    bool ok;
    std::string password;
    bool others;
  } cases[] = {
      {"private", "s3cret word\nsecond line\n", 0600, true, "s3cret word", false},
      {"group", "g\n", 0640, true, "g", true},
      {"world", "w", 0644, true, "w", true},
      {"empty", "", 0600, true, "", false},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    bed::write_file(path, c.content);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    // Both outputs are seeded with values other than the expected ones, so the checks show that
    // the call wrote them.
    std::string password = "unchanged";
    bool others = !c.others;
    ASSERT_EQ(read_password_file(path, password, others), c.ok) << c.name;
    EXPECT_EQ(password, c.password) << c.name;
    EXPECT_EQ(others, c.others) << c.name;
  }
  std::string password;
  bool others = false;
  EXPECT_FALSE(read_password_file(dir + "/missing", password, others));
  EXPECT_FALSE(read_password_file(dir, password, others));
}

}  // namespace
