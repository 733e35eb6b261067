// The gateway's command line, parsed from plain argument lists.
#include "naming_checks.h"
#include "options.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

// Each case gives the expected host and naming settings: name, kill name, IOR file, IOR string,
// and how many times -e appeared. Option values may be attached (-hcm) and flags grouped (-ehcm).
// A repeated -h keeps the last value.
TEST(Options, AcceptedForms) {
  struct Case {
    Args args;
    std::string host;
    bed::Naming naming;
  } cases[] = {
      {{"-h", "cm", "-n", "vfs", "-k", "kill", "-f", "NS.ior"}, "cm", {"vfs", "kill", "NS.ior", "", 0}},
      {{"-hcm", "-nvfs", "-kkill", "-iIOR:00"}, "cm", {"vfs", "kill", "", "IOR:00", 0}},
      {{"-e", "-h", "a", "-h", "b", "-n", "v", "-k", "k", "-i", "r", "-e"}, "b", {"v", "k", "", "r", 2}},
      {{"-ehcm", "-n", "v", "-k", "k", "-f", "x"}, "cm", {"v", "k", "x", "", 1}},
      // Parsing stops at the first argument that is no option.
      {{"-h", "c", "-n", "v", "-k", "k", "-f", "x", "rest", "-z"}, "c", {"v", "k", "x", "", 0}},
      {{"-h", "c", "-n", "v", "-k", "k", "-f", "x", "--", "-e"}, "c", {"v", "k", "x", "", 0}},
  };
  for (const Case& c : cases) {
    FilegateOptions o;
    // Every case is non-empty, so its first argument can name the case on failure.
    ASSERT_TRUE(parse_options(c.args, o)) << c.args[0];
    EXPECT_EQ(o.host, c.host);
    bed::expect_naming(o, c.naming);
  }
}

// Each case is refused; the last argument is printed to tell the cases apart.
TEST(Options, RefusedForms) {
  const Args cases[] = {
      {},
      {"-n", "v", "-k", "k", "-f", "x"},                      // no -h
      {"-h", "c", "-k", "k", "-f", "x"},                      // no -n
      {"-h", "c", "-n", "v", "-f", "x"},                      // no -k
      {"-h", "c", "-n", "v", "-k", "k"},                      // neither -f nor -i
      {"-h", "c", "-n", "v", "-k", "k", "-f", "x", "-i", "r"},  // both
      {"-h", "c", "-n", "v", "-k", "k", "-f", "x", "-z"},     // unknown option
      {"-h", "c", "-n", "v", "-k", "k", "-f"},                // argument missing
      {"rest", "-h", "c", "-n", "v", "-k", "k", "-f", "x"},   // options after a non-option
  };
  for (const Args& args : cases) {
    FilegateOptions o;
    EXPECT_FALSE(parse_options(args, o)) << (args.empty() ? "(none)" : args.back());
  }
}

TEST(Options, UsageTextByteForByte) {
  // The text is compared byte for byte, including its tabs and spelling.
  EXPECT_EQ(usage_text("./filegate"),
            "usage: ./filegate -h<host> -n<nsName> < -f<NS_IOR_file> | -i<NS_IOR> > -k<killName> "
            "[-e]\n"
            "  host:       \t Sun MediaCenter host name\n"
            "  NSname:     \t server name in Naming Service\n"
            "  NS_IOR_file:\t File containing Naming Service deamon's IOR\n"
            "  NS_IOR:     \t Naming Service deamon's IOR\n"
            "  killName:   \t killMe name in Naming Service\n"
            "  -e option:  \t enforces binding NS_name to the server object in\n"
            "              \t   a Naming Service database. Usually if NS_name already\n"
            "              \t   exists in the database you aren't allowed to bind it.\n"
            "              \t   Option -e enforces rebinding NS_name to your object.\n");
}

}  // namespace
