// usage_test.cpp -- each server program asked for its usage (--help, and -h
// where the letter is no option of its own) or given a flag it does not
// know: the text on the stream the operator expects, and the status.
#include "bed.h"
#include "cmdline.h"
#include "gateway.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Program {
  std::string name;
  std::string first_line;              // how its usage begins, after the path
  std::vector<std::string> help_words;  // the words that ask for the usage
  std::vector<std::string> settings;   // the environment settings it reads
};

const std::vector<Program> kPrograms = {
    {"koru_server", "Usage: koru_server -n<NsName>\n", {"--help", "-h"},
     {"NS_IOR_FILE", "VFS_HOME", "KORU_UDP_HOST", "KORU_UDP_PORT", "KORU_CALL_TIMEOUT",
      "KORU_LATE_ANSWER", "KORU_STOP_LIMIT", "KORU_SAVE_WAIT", "KORU_LOOP_PERIOD",
      "KORU_COPY_LIMIT", "KORU_COPY_STALL", "KORU_DELETION_RETRIES", "KORU_DELETION_PAUSE",
      "KORU_MESSAGE_LIMIT"}},
    {"vaultgate", ": usage: ", {"--help", "-h"},
     {"GATEWAY_CALL_TIMEOUT", "VAULTGATE_REPLY_TIMEOUT", "VAULTGATE_TRANSFER_TIMEOUT",
      "KORU_MESSAGE_LIMIT"}},
    {"filegate", "usage: ", {"--help"},
     {"GATEWAY_CALL_TIMEOUT", "FILEGATE_DEFAULT_ADDRESS", "FILEGATE_RELAY_TIMEOUT",
      "KORU_MESSAGE_LIMIT"}},
    {"playgate", "Usage: ", {"--help"}, {"GATEWAY_CALL_TIMEOUT", "KORU_MESSAGE_LIMIT"}},
};

bed::Ended run(const Program& p, std::vector<std::string> args) {
  args.insert(args.begin(), bed::program(p.name));
  return bed::run_to_end(args, {});
}

// The reading every program shares: where help and an unknown option are
// seen, in the order getopt meets them.
TEST(UsageCall, HelpAndUnknownOptionsWhereAnOptionCouldStand) {
  const UsageCall none = UsageCall::none, help = UsageCall::help,
                  unknown = UsageCall::unknown_option;
  struct Case {
    std::vector<std::string> args;
    bool h_is_help;
    UsageCall want;
    std::string optstring = "c:n:e";
  } cases[] = {
      {{}, true, none},
      {{"-c", "x", "-n", "y"}, true, none},
      {{"--help"}, false, help},
      {{"-h"}, true, help},
      {{"-eh"}, true, help},                    // clustered with a flag
      {{"-h", "host"}, false, none, "h:n:"},    // -h of the program's own
      {{"-h"}, false, unknown},                 // no -h at all, and no help by it
      {{"-c", "--help"}, true, none},           // the argument of -c
      {{"-n", "-h"}, true, none},               // the argument of -n
      {{"-c", "x", "--help", "-Z"}, true, help},
      {{"-Z", "--help"}, true, unknown},        // met first
      {{"-h", "-Z"}, true, help},
      {{"--bogus"}, true, unknown},
      {{"-cx", "-q"}, false, unknown},
      {{"rest", "--help"}, true, none},         // reading stopped before it
      {{"--", "-Z"}, true, none},
      {{"-n"}, true, none},                     // a missing argument: the program's fault
  };
  for (const Case& c : cases)
    EXPECT_EQ(usage_call(c.args, c.optstring, c.h_is_help), c.want)
        << ::testing::PrintToString(c.args);
}

TEST(Usage, HelpGoesToStandardOutputWithTheSettingsAndStatusZero) {
  for (const Program& p : kPrograms) {
    for (const std::string& word : p.help_words) {
      SCOPED_TRACE(p.name + " " + word);
      const bed::Ended r = run(p, {word});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out.find(p.first_line), std::string::npos) << r.out;
      std::string missing;
      for (const std::string& setting : p.settings)
        if (r.out.find("\n  " + setting + " ") == std::string::npos) missing += " " + setting;
      EXPECT_EQ(missing, "") << r.out;
    }
  }
}

TEST(Usage, HelpAmongOtherOptionsStillAnswersIt) {
  // Asked after good options, and before a word the program would not run with.
  const bed::Ended a = run(kPrograms[1], {"-c", "missing.conf", "--help", "-n"});
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.out.find(": usage: "), std::string::npos);
  const bed::Ended b = run(kPrograms[0], {"-nkoru", "--help"});
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_NE(b.out.find("Usage: koru_server -n<NsName>\n"), std::string::npos);
}

TEST(Usage, AnUnknownFlagGoesToStandardErrorWithStatusTwo) {
  for (const Program& p : kPrograms) {
    for (const std::string& word : {std::string("-Z"), std::string("--bogus")}) {
      SCOPED_TRACE(p.name + " " + word);
      const bed::Ended r = run(p, {word});
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(p.first_line), std::string::npos) << r.err;
    }
  }
}

TEST(Usage, FilegateCallsItsKillValueAName) {
  const bed::Ended r = run(kPrograms[2], {"--help"});
  EXPECT_NE(r.out.find("  killName:   \t killMe name in Naming Service\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("IOR\n  -e option"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("killMe interface IOR"), std::string::npos) << r.out;
}

}  // namespace
