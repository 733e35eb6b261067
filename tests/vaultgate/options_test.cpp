// The gateway's command line, its usage text, and the waits the
// environment sets.
#include "options.h"
#include "seconds_setting.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Args = std::vector<std::string>;

TEST(Options, Accepted) {
  GatewayOptions o;
  // Each option and its argument come as separate words; with no -e, rebind stays 0.
  ASSERT_TRUE(parse_options({"-c", "vg.conf", "-n", "gw.archive", "-i", "corbaloc::x"}, o));
  EXPECT_EQ(o.config_file, "vg.conf");
  EXPECT_EQ(o.ns_name, "gw.archive");
  EXPECT_TRUE(o.has_ior);
  EXPECT_EQ(o.ior, "corbaloc::x");
  EXPECT_EQ(o.rebind, 0);

  o = GatewayOptions{};  // attached arguments, a cluster, repeats
  // Arguments attached to the letter count, a later -n replaces an earlier one, and "-ec" counts
  // as -e followed by -c taking the next word; two -e give rebind 2.
  ASSERT_TRUE(parse_options({"-cvg.conf", "-na", "-nb", "-fNS.ior", "-e", "-ec", "other.conf"}, o));
  EXPECT_EQ(o.config_file, "other.conf");
  EXPECT_EQ(o.ns_name, "b");
  EXPECT_EQ(o.ior_file, "NS.ior");
  EXPECT_EQ(o.rebind, 2);

  o = GatewayOptions{};  // the first non-option ends the options
  // Parsing stops at "rest", so the unknown -z and the "-f x" after it are never read.
  ASSERT_TRUE(parse_options({"-c", "c", "-n", "n", "-i", "r", "rest", "-z", "-f", "x"}, o));
  EXPECT_FALSE(o.has_ior_file);
}

TEST(Options, UsageCases) {
  // Giving both -f and -i is rejected as well, as is an unknown option, and so is a word before
  // -n, which ends the options and leaves -n unset.
  const Args cases[] = {
      {},
      {"-n", "n", "-i", "r"},                  // no -c
      {"-c", "c", "-i", "r"},                  // no -n
      {"-c", "c", "-n", "n"},                  // neither -f nor -i
      {"-c", "c", "-n", "n", "-f", "f", "-i", "r"},
      {"-c", "c", "-n", "n", "-i"},            // -i without its argument
      {"-c", "c", "-n", "n", "-i", "r", "-x"},
      {"-c", "c", "extra", "-n", "n", "-i", "r"},
  };
  for (const Args& args : cases) {
    GatewayOptions o;
    EXPECT_FALSE(parse_options(args, o)) << ::testing::PrintToString(args);
  }
}

TEST(Options, UsageText) {
  std::istringstream text(usage_text("./vaultgate"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // The text has ten lines; only the two header lines and two detail lines are checked exactly.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "./vaultgate: usage: ./vaultgate -c<config_file_name> -n<nsName> \\");
  EXPECT_EQ(lines[1], "\t\t< -f<NS_IOR_file> | -i<NS_IOR> > [-e]");
  EXPECT_EQ(lines[4], "  NS_IOR_file:     \t File containing Naming Service deamon's IOR");
  EXPECT_EQ(lines[9], "                   \t   Option -e enforces rebinding NS_name to your object.");
}

// A bound given in whole seconds; anything else keeps the default, said once.
TEST(SecondsSetting, WholeSecondsInRangeOrTheDefaultWithAWarning) {
  using std::chrono::seconds;
  // Default 30 s, largest allowed 3600 s; the smallest accepted value in the cases is 1.
  const SecondsSetting reply{"VAULTGATE_REPLY_TIMEOUT", seconds(30), seconds(3600)};
  struct {
    const char* text;
    long long value;
    bool warned;
  } cases[] = {
      {nullptr, 30, false}, {"1", 1, false},    {"3600", 3600, false}, {"007", 7, false},
      {"0", 30, true},      {"3601", 30, true}, {"", 30, true},        {"-5", 30, true},
      {" 5", 30, true},     {"5s", 30, true},   {"1e3", 30, true},
      {"99999999999999999999999", 30, true},
  };
  for (const auto& c : cases) {
    std::string warning;
    EXPECT_EQ(read_seconds(reply, c.text, warning).count(), c.value) << (c.text ? c.text : "unset");
    EXPECT_EQ(!warning.empty(), c.warned) << (c.text ? c.text : "unset");
  }
  std::string warning;
  read_seconds(reply, "0", warning);
  // The warning names the variable, the text given, the allowed range and the value used instead.
  EXPECT_EQ(warning, "VAULTGATE_REPLY_TIMEOUT 0 is no number of seconds 1-3600: using 30");
}

}  // namespace
