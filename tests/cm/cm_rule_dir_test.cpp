// cm_rule_dir_test.cpp -- the stand-in's rules given while it runs: lines
// read from the files of its rules directory before a call, landing on the
// hosts they name, and the files taken once.
#include "bed.h"
#include "cm_prot.h"
#include "rule_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using standin::RuleChange;
using standin::Rules;

// Each line is parsed on its own. For a case with an error text, only that text is checked, so its
// remaining fields go unused.
TEST(StandinRuleLines, ParsedOrRefused) {
  struct Case {
    const char* line;
    const char* error;  // a part of the error; empty: accepted
    RuleChange::What what;
    const char* address;
    int proc;
    // As the cases expect, a rule without a ":count" has count -1, clear has proc 0, and a note or
    // blank line parses without error to proc -1.
    long long value, count;
  } cases[] = {
      {"fail cm_session_create=1:1", "", RuleChange::What::fail, "", CM_SESSION_CREATE, 1, 1},
      {"delay 127.0.0.2/cm_session_open=6000:1", "", RuleChange::What::delay, "127.0.0.2",
       CM_SESSION_OPEN, 6000, 1},
      {"delay cm_status=200", "", RuleChange::What::delay, "", CM_STATUS, 200, -1},
      {"clear", "", RuleChange::What::clear, "", 0, 0, -1},
      {"# a note", "", RuleChange::What::clear, "", -1, 0, -1},
      {"", "", RuleChange::What::clear, "", -1, 0, -1},
      {"fail cm_status=0", "non-zero", {}, "", 0, 0, 0},
      {"delay cm_nothing=5", "unknown procedure", {}, "", 0, 0, 0},
      {"slow cm_status=5", "expected fail RULE", {}, "", 0, 0, 0},
      {"fail", "expected fail RULE", {}, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RuleChange change;
    const std::string error = standin::parse_rule_line(c.line, change);
    if (*c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    ASSERT_EQ(error, "");
    EXPECT_EQ(change.what, c.what);
    EXPECT_EQ(change.address, c.address);
    EXPECT_EQ(change.proc, c.proc);
    // Only lines that name a procedure carry a rule, so value and count are checked only when proc
    // is positive.
    if (change.proc > 0) {
      EXPECT_EQ(change.rule.value, c.value);
      EXPECT_EQ(change.rule.count, c.count);
    }
  }
}

// Two hosts, the first with a rule from its command line.
struct Watched : ::testing::Test {
  std::string dir = bed::make_temp_dir("rules");
  // The first host starts with fail 9 on CM_TITLE_DELETE with count -1, standing for a rule from
  // its command line.
  Rules first{{{CM_TITLE_DELETE, {9, -1}}}, {}};
  Rules second{{}, {}};
  Watched() { standin::watch_rule_dir(dir, {{"127.0.0.1", &first}, {"127.0.0.2", &second}}); }
  ~Watched() override { standin::watch_rule_dir("", {}); }
  void put(const std::string& name, const std::string& lines) {
    bed::write_file(dir + "/" + name, lines);
  }
  // Each delay_for call may use up one count of a rule, so the list shows the order of the values:
  // 6000 then 0 for a rule with count 1.
  static std::vector<long long> delays(Rules& r, int proc, int calls) {
    std::vector<long long> out;
    for (int k = 0; k < calls; ++k) out.push_back(r.delay_for(proc));
    return out;
  }
};

TEST_F(Watched, ARuleLandsOnTheHostsItNamesForItsCount) {
  put("1", "delay 127.0.0.2/cm_session_create=6000:1\nfail cm_session_open=1:1\n");
  put(".2", "fail cm_status=1\n");  // still being written
  standin::take_rule_files();
  EXPECT_EQ(delays(first, CM_SESSION_CREATE, 2), (std::vector<long long>{0, 0}));
  EXPECT_EQ(delays(second, CM_SESSION_CREATE, 2), (std::vector<long long>{6000, 0}));
  for (Rules* r : {&first, &second}) {
    EXPECT_EQ(r->fail_for(CM_SESSION_OPEN), 1);
    EXPECT_EQ(r->fail_for(CM_SESSION_OPEN), 0);
    EXPECT_EQ(r->fail_for(CM_STATUS), 0);
  }
  EXPECT_EQ(first.fail_for(CM_TITLE_DELETE), 9) << "the command line's rule stays";
  EXPECT_FALSE(std::filesystem::exists(dir + "/1")) << "taken once";
  EXPECT_TRUE(std::filesystem::exists(dir + "/.2"));
}

TEST_F(Watched, FilesAreTakenInNameOrderAndClearDropsEveryRule) {
  // Files go in name order a, b, c. The clear in b drops a's fail along with the command-line
  // rule. The first line of c names an unserved host and is refused, yet the next line still lands
  // with count 1. Every file is removed.
  put("b", "clear\n");
  put("a", "fail cm_session_close=1\n");
  put("c", "fail 127.0.0.3/cm_status=1\ndelay cm_status=10:1\n");
  standin::take_rule_files();
  EXPECT_EQ(first.fail_for(CM_TITLE_DELETE), 0);
  EXPECT_EQ(first.fail_for(CM_SESSION_CLOSE), 0) << "cleared after it was given";
  EXPECT_EQ(second.fail_for(CM_STATUS), 0) << "a host not served is refused";
  EXPECT_EQ(delays(second, CM_STATUS, 2), (std::vector<long long>{10, 0})) << "the next line lands";
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

}  // namespace
