// records_test.cpp -- the server's files as plain text: the save file's
// frame and directory records, main_server.conf, user_data_file and the
// notifier's datagrams.
#include "config.h"
#include "notifier.h"
#include "save_frame.h"
#include "state_files.h"
#include "user_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>

using namespace std::string_literals;

namespace {

// root (0, 1) / films (3, 3) / new (3, 1), and root / docs (0, 1)
void make_two_levels(Catalogue& cat) {
  // films is created with owner 0 and rights 3, and this line then makes its owner 3, so tree_of
  // and kTwoLevels both show films as "3 3".
  cat.root->create_subdir("films", 0, 3);
  cat.root->get_subdir("films", 0)->set_owner_id(3, 0);
  // new goes under films, the third level, so its record in kTwoLevels is indented by three tabs.
  cat.root->get_subdir("films", 0)->create_subdir("new", 3, 1);
  cat.root->create_subdir("docs", 0, 1);
}

const char* const kTwoLevels =
    "vfs server configuration file\n"
    "{ registered VFS\n"
    "}\n"
    "{ registered AS\n"
    "}\n"
    "{ root directory\n"
    "\troot\n"
    "\t0\n"
    "\t1\n"
    "\t{ directories\n"
    "\t\tfilms\n"
    "\t\t3\n"
    "\t\t3\n"
    "\t\t{ directories\n"
    "\t\t\tnew\n"
    "\t\t\t3\n"
    "\t\t\t1\n"
    "\t\t\t{ directories\n"
    "\t\t\t}\n"
    "\t\t\t{ movies\n"
    "\t\t\t}\n"
    "\n"
    "\t\t}\n"
    "\t\t{ movies\n"
    "\t\t}\n"
    "\n"
    "\t\tdocs\n"
    "\t\t0\n"
    "\t\t1\n"
    "\t\t{ directories\n"
    "\t\t}\n"
    "\t\t{ movies\n"
    "\t\t}\n"
    "\n"
    "\t}\n"
    "\t{ movies\n"
    "\t}\n"
    "}\n"
    "end of vfs server configuration file\n";

// Prints a subtree as one line per directory: name, owner and rights, indented two spaces per
// level. The root's empty name prints as "/". make_two_levels gives "/ 0 1\n  films 3 3\n    new 3
// 1\n  docs 0 1\n". Trees can then be compared without the save format.
std::string tree_of(const directory& d, const std::string& indent = "") {
  std::string out = indent + (d.get_name().empty() ? "/" : d.get_name()) + " " +
                    std::to_string(d.get_owner_id()) + " " +
                    std::to_string(d.get_access_rights()) + "\n";
  for (const auto& s : d.subdirs()) out += tree_of(*s, indent + "  ");
  return out;
}

// Checks three things: the exact bytes format_state writes, that loading them rebuilds the same
// tree, and that saving the loaded tree gives the same bytes again.
TEST(SaveFile, TwoLevelTreeByteForByteAndBack) {
  Catalogue cat;
  make_two_levels(cat);
  EXPECT_EQ(format_state(cat), kTwoLevels);
  Catalogue back;
  std::istringstream in(kTwoLevels);
  // The load goes into a fresh Catalogue, so only what was parsed can make the two trees match.
  const LoadResult r = load_state(in, back);
  EXPECT_TRUE(r.complete) << r.error;
  EXPECT_EQ(tree_of(*back.root), tree_of(*cat.root));
  EXPECT_EQ(format_state(back), kTwoLevels);  // load then save: the same bytes
  EXPECT_TRUE(back.root->is_root());
  EXPECT_EQ(back.root->get_name(), "");        // written "root", still the root
}

// An empty Catalogue still writes a root record with owner 0 and rights 1, so those are a fresh
// root's values.
TEST(SaveFile, EmptyCatalogueFrame) {
  Catalogue cat;
  EXPECT_EQ(format_state(cat),
            "vfs server configuration file\n{ registered VFS\n}\n{ registered AS\n}\n"
            "{ root directory\n\troot\n\t0\n\t1\n\t{ directories\n\t}\n\t{ movies\n\t}\n}\n"
            "end of vfs server configuration file\n");
}

// A damaged text loads incompletely. The error reads "line: expected what, found what". The tree
// keeps every directory whose record was read whole. reached names the section being read when the
// fault was found.
TEST(SaveFile, DamagedFilesKeepWhatWasReadCompletely) {
  const std::string good = kTwoLevels;
  auto cut_at = [&](const std::string& marker) { return good.substr(0, good.find(marker)); };
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    std::string text;
    std::string error;
    std::string tree;
    SaveSection reached;  // the section the fault is said in
  } cases[] = {
      {"", "1: expected the title line, found end of file", "/ 0 1\n", SaveSection::none},
      {cut_at("\t\tdocs"), "27: expected directory name, found end of file",
       "/ 0 1\n  films 3 3\n    new 3 1\n", SaveSection::tree},
      {replace("\t\t\t1\n", "\t\t\tone\n"), "17: expected directory access rights, found \"one\"",
       "/ 0 1\n  films 3 3\n", SaveSection::tree},
      {replace("\t\t0\n", "\t\t99999999999\n"), "28: expected directory owner, found \"99999999999\"",
       "/ 0 1\n  films 3 3\n    new 3 1\n", SaveSection::tree},
      {cut_at("end of vfs"), "39: expected the closing line, found end of file",
       "/ 0 1\n  films 3 3\n    new 3 1\n  docs 0 1\n", SaveSection::tree},
      {replace("{ registered VFS\n}", "{ registered VFS\n\tv\n\tfilegate\n\tbig\n}"),
       "5: expected total capacity, found \"big\"", "/ 0 1\n", SaveSection::video_servers},
      {cut_at("{ registered VFS"), "2: expected \"{ registered VFS\", found end of file", "/ 0 1\n",
       SaveSection::video_servers},
      {cut_at("{ root directory"), "6: expected \"{ root directory\", found end of file", "/ 0 1\n",
       SaveSection::tree},
      {cut_at("}\n{ root directory") + "\ta\n", "6: expected server reference, found end of file",
       "/ 0 1\n", SaveSection::archive_servers},
  };
  // Each case gets a new Catalogue, so no earlier partial load shows in the next tree.
  for (const auto& c : cases) {
    Catalogue back;
    std::istringstream in(c.text);
    const LoadResult r = load_state(in, back);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(tree_of(*back.root), c.tree) << c.error;
    // The cast makes a mismatch print as a number.
    EXPECT_EQ(static_cast<int>(r.reached), static_cast<int>(c.reached)) << c.error;
  }
  // Headers are taken whole, whatever they say.
  Catalogue back;
  // A section header's wording is not checked, so a changed header still loads completely.
  std::istringstream in(replace("{ registered VFS", "{ something else"));
  EXPECT_TRUE(load_state(in, back).complete);
}

// The numbers of a save file: each its whole field, integers within 64
// bits, floats finite and read as a classic-locale stream reads them.
TEST(SaveFile, NumbersAreTheirWholeField) {
  // whole_integer gives nullopt for anything that is not exactly an optional '-' followed by
  // digits within 64 bits. That rules out a '+', white space, a NUL byte and trailing text, while
  // leading zeros and "-0" are accepted. The lowest value is written as -9223372036854775807 - 1
  // because 9223372036854775808 does not fit a positive long long literal.
  const struct {
    std::string text;
    std::optional<long long> value;
  } integers[] = {
      {"0", 0}, {"-0", 0}, {"7", 7}, {"007", 7}, {"-1", -1}, {"3120000000", 3120000000LL},
      {"9223372036854775807", 9223372036854775807LL},
      {"-9223372036854775808", -9223372036854775807LL - 1},
      {"9223372036854775808", std::nullopt}, {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
      {"+1", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1\0"s, std::nullopt},
      {"1\0junk"s, std::nullopt}, {"1x", std::nullopt}, {"--1", std::nullopt},
      {"1.0", std::nullopt},
  };
  // nullopt is compared too, so a refused text must come back empty, not as 0.
  for (const auto& c : integers) EXPECT_EQ(whole_integer(c.text), c.value) << c.text;
  // whole_real refuses anything past the largest float (3.4028236e38 and 1e39), as well as nan,
  // inf, hex floats, a comma decimal point, trailing bytes and a missing mantissa or exponent
  // digits. A value that underflows is accepted and reads as 0.
  const struct {
    std::string text;
    std::optional<float> value;
  } reals[] = {
      {"0", 0.0f}, {"0.25", 0.25f}, {"0.7", 0.7f}, {"1e-05", 1e-05f}, {"-0.5", -0.5f},
      {".5", 0.5f}, {"5.", 5.0f}, {"1E3", 1000.0f}, {"1e+05", 1e5f}, {"00.5", 0.5f},
      {"3.4028235e38", 3.4028235e38f},
      // What the stream has always taken besides: a sign '+', leading white
      // space other than the indentation, a value too small to be kept.
      {"+0.5", 0.5f}, {"+.5", 0.5f}, {"\r0.5", 0.5f}, {"1e-50", 0.0f},
      {"3.4028236e38", std::nullopt}, {"1e39", std::nullopt}, {"nan", std::nullopt},
      {"inf", std::nullopt}, {"-inf", std::nullopt}, {"infinity", std::nullopt},
      {"0x1p3", std::nullopt}, {"0.5 ", std::nullopt}, {"0.5\0"s, std::nullopt},
      {"", std::nullopt}, {".", std::nullopt}, {"e5", std::nullopt}, {"1e", std::nullopt},
      {"1e+", std::nullopt}, {"1.5.3", std::nullopt}, {"-", std::nullopt}, {"+", std::nullopt},
      {"--1", std::nullopt}, {"1,5", std::nullopt},
  };
  for (const auto& c : reals) {
    const auto v = whole_real(c.text);
    // ASSERT stops the loop before *v is read when presence already disagrees.
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
    if (v) {
      // The comparison is exact, so each parsed text must round to the same float as its literal.
      EXPECT_EQ(*v, *c.value) << c.text;
    }
  }
  // -0 keeps its sign.
  EXPECT_TRUE(std::signbit(*whole_real("-0")));
}

// Each case is parsed and then checked by its predicate. Key and value may be split by spaces or
// by one or more '='. "\r\n" and a missing final newline are accepted. A bad value keeps the
// default and adds one warning: enum names are upper case, and IMMEDIATE is not taken as a time
// function. A key with a tab before '=' is ignored silently, as unknown keys and blank lines are.
// With a repeated key, the last good value wins.
TEST(Config, Table) {
  struct Case {
    std::string text;
    std::function<bool(const Config&)> check;
    std::size_t warnings;
  } cases[] = {
      {"lock_interval=10\nrequest_timeout 20\n", [](const Config& c) {
         return c.lock_interval == 10 && c.request_timeout == 20; }, 0},
      {"threshold = 0.5\r\nalready_stored_bonus==0.1", [](const Config& c) {
         return c.threshold == 0.5f && c.already_stored_bonus == 0.1f; }, 0},
      {"time_function_type LINEAR\npost_request_function IMMEDIATE\n", [](const Config& c) {
         return c.tw_function == LINEAR && c.pr_function == IMMEDIATE; }, 0},
      {"time_function_type gap\n", [](const Config& c) { return c.tw_function == GAP; }, 1},
      {"time_function_type IMMEDIATE\n", [](const Config& c) { return c.tw_function == GAP; }, 1},
      {"threshold 0,5\n", [](const Config& c) { return c.threshold == 0.2f; }, 1},
      {"gap_height nan\ngap_position inf\n", [](const Config& c) {
         return c.gap_height == 0.7f && c.gap_position == 0.75f; }, 2},
      {"lock_interval 99999999999\nmaximum_lock_time 12x\n", [](const Config& c) {
         return c.lock_interval == 300 && c.maximum_lock_time == 1800; }, 2},
      {"lock_interval\t=5\nunknown 3\n\n   \n", [](const Config& c) {
         return c.lock_interval == 300; }, 0},
      {"lock_interval\nlock_interval 7\nlock_interval 8\n", [](const Config& c) {
         return c.lock_interval == 8; }, 1},
      {"request_timeout -5\n", [](const Config& c) { return c.request_timeout == -5; }, 0},
      {"request_timeout +7\n", [](const Config& c) { return c.request_timeout == 7; }, 0},
      // A number is its whole token: a NUL byte is no end of it.
      {"lock_interval \0\nmaximum_lock_time 7\0junk\nrequest_timeout 9\0\n"s,
       [](const Config& c) {
         return c.lock_interval == 300 && c.maximum_lock_time == 1800 && c.request_timeout == 600;
       }, 3},
  };
  for (const auto& c : cases) {
    // parse_config returns the Config together with one warning string per refused value.
    const ConfigRead r = parse_config(c.text);
    EXPECT_TRUE(c.check(r.config)) << c.text;
    EXPECT_EQ(r.warnings.size(), c.warnings) << c.text;
  }
  EXPECT_EQ(parse_config("x\nthreshold 0,5\n").warnings.at(0),
            "main_server.conf:2: threshold needs a finite decimal number, found \"0,5\"; "
            "keeping 0.2");
}

// An int key's value read as atoi reads its start (white space, one sign,
// digits), but only when the digits run to the end of the token; floats
// skip the same white space, so a tab after the '=' means the same to both.
TEST(Config, IntKeysSkipLeadingWhiteSpaceAndASign) {
  // Each value follows "lock_interval =". The read is accepted only when the text after the white
  // space and one sign is all digits within int. A trailing tab, a second sign, an embedded NUL or
  // 2147483648 each keep 300 and give one warning.
  struct Case {
    std::string value;
    int read;  // 300, the default, when refused
    bool warned;
  } cases[] = {
      {"\t100", 100, false},
      {"\t\t-5", -5, false},
      {"\t+7", 7, false},
      {"\v\f\r8", 8, false},
      {"\t-2147483648", -2147483647 - 1, false},
      {"\t", 300, true},
      {"\t-", 300, true},
      {"\t+-1", 300, true},
      {"-+1", 300, true},
      {"\t1\t", 300, true},
      {"1\tx", 300, true},
      {"\t2147483648", 300, true},
      {"\t\0" "5"s, 300, true},
      {"\t5\0"s, 300, true},
  };
  for (const auto& c : cases) {
    const std::string text = "lock_interval =" + c.value + "\n";
    const ConfigRead r = parse_config(text);
    EXPECT_EQ(r.config.lock_interval, c.read) << text;
    EXPECT_EQ(r.warnings.size(), c.warned ? 1u : 0u) << text;
  }
  // The same leading tab works for the int key and the float key, with no warnings.
  const ConfigRead both = parse_config("request_timeout =\t100\nthreshold =\t0.5\n");
  EXPECT_EQ(both.config.request_timeout, 100);
  EXPECT_EQ(both.config.threshold, 0.5f);
  EXPECT_TRUE(both.warnings.empty());
}

// The keys that are durations take s, m or h after their number, as the
// environment's durations do; a bad one is still only warned about.
TEST(Config, DurationKeysTakeAUnit) {
  // key is a pointer to member, so one table can check different int fields.
  struct Case {
    std::string text;
    // The field that c.key selects, read through r.config.*c.key.
    int Config::*key;
    int read;
    bool warned;
  } cases[] = {
      {"lock_interval 5m\n", &Config::lock_interval, 300, false},
      {"lock_interval 90s\n", &Config::lock_interval, 90, false},
      {"request_timeout 1h\n", &Config::request_timeout, 3600, false},
      {"request_timeout -2m\n", &Config::request_timeout, -120, false},
      {"maximum_lock_time 2h\n", &Config::maximum_lock_time, 7200, false},
      {"session_idle_limit 24h\n", &Config::session_idle_limit, 86400, false},
      {"session_idle_limit 0m\n", &Config::session_idle_limit, 86400, true},
      {"login_queue_wait 1m\n", &Config::login_queue_wait, 60, false},
      {"lock_interval 5d\n", &Config::lock_interval, 300, true},
      {"lock_interval m\n", &Config::lock_interval, 300, true},
      {"lock_interval 1.5h\n", &Config::lock_interval, 300, true},
      {"lock_interval 600000h\n", &Config::lock_interval, 300, true},
      // Counts take no unit.
      {"login_queue 5m\n", &Config::login_queue, 128, true},
  };
  // A unit scales the number into seconds: 5m is 300, 1h is 3600 and -2m is -120. Refused
  // durations are 600000h (2,160,000,000 seconds, past the int maximum of 2,147,483,647), a
  // fraction, an unknown unit "d", a unit without a number, and 0m for session_idle_limit. Each
  // keeps the default with one warning. lock_interval 5m reads 300, which is also the default, so
  // only the absence of a warning shows it was taken.
  for (const auto& c : cases) {
    const ConfigRead r = parse_config(c.text);
    EXPECT_EQ(r.config.*c.key, c.read) << c.text;
    EXPECT_EQ(r.warnings.size(), c.warned ? 1u : 0u) << c.text;
  }
}

// Records are name:password:uid:home, and leading spaces before the name are allowed. A doubled
// colon acts as a single separator, as ann's record shows. A non-numeric uid or a missing home
// field skips the record, leaving root, ann (3), ann (9) and bob.
TEST(UserFile, RecordsLookupsAndReplacement) {
  const std::string text =
      "root:qJ:0:/\n"
      "  ann::qJxnHeF3/2Bxc:3:/home/ann\n"
      "bad:x:notanumber:/\n"
      "short:x:4\n"
      "ann:other:9:/\n"
      "bob:qJ:4:/b\n";
  const auto users = parse_users(text);
  ASSERT_EQ(users.size(), 4u);  // the two malformed records are skipped
  EXPECT_EQ(find_user_by_name(text, "ann")->uid, 3);  // the first of a name counts
  EXPECT_EQ(find_user_by_name(text, "ann")->password, "qJxnHeF3/2Bxc");
  EXPECT_EQ(find_user_by_id(text, 4)->name, "bob");
  EXPECT_FALSE(find_user_by_id(text, 0 + 1));
  EXPECT_FALSE(find_user_by_name(text, "bad"));
  // Only the first record named ann is rewritten, with single colons. Its leading spaces and every
  // other line stay byte for byte.
  EXPECT_EQ(*replace_password(text, "ann", "$y$new"),
            "root:qJ:0:/\n"
            "  ann:$y$new:3:/home/ann\n"
            "bad:x:notanumber:/\n"
            "short:x:4\n"
            "ann:other:9:/\n"
            "bob:qJ:4:/b\n");
  // An unknown name gives an empty result instead of an unchanged text.
  EXPECT_FALSE(replace_password(text, "nobody", "h"));

  // A uid is its whole field: "1\0" or "1\0junk" is no uid 1.
  const std::string nul = "a:b:1\0:/h\nc:d:2\0junk:/h\ne:f:+3:/h\n"s;
  EXPECT_FALSE(find_user_by_name(nul, "a"));
  EXPECT_FALSE(find_user_by_name(nul, "c"));
  EXPECT_FALSE(find_user_by_id(nul, 1));
  EXPECT_EQ(find_user_by_name(nul, "e")->uid, 3);
}

// Given a directory listing, the save file's name and the user file's temporary name, this returns
// the server's temporaries in listing order. Accepted names are the save name, optionally followed
// by ".damaged", ".old", ".old.damaged", ".journal" or ".gateways" (the damaged forms may carry a
// number from 1 up), then ".tmp." and exactly 16 lower-case hex digits. The user temporary name
// counts only exactly.
TEST(Leftovers, OnlyTheServersOwnTemporariesOfItsHomeDirectory) {
  const std::string hex = "0123456789abcdef";
  const std::vector<std::string> listing = {
      ".", "..", "filegate_save.conf", "filegate_save.conf.old", "user_data_file",
      "main_server.conf", "filegate_save.conf.damaged",
      // a crash's leftovers: the save's, the damaged copies', the user file's
      "filegate_save.conf.tmp." + hex, "filegate_save.conf.damaged.tmp." + hex,
      "filegate_save.conf.damaged.12.tmp." + hex, "filegate_save.conf.old.damaged.tmp." + hex,
      "filegate_save.conf.old.damaged.3.tmp." + hex, "user_data_file.temp",
      // the ".old" copy's replacement, the journal's and the registered
      // gateways' rewrites
      "filegate_save.conf.old.tmp." + hex, "filegate_save.conf.journal.tmp." + hex,
      "filegate_save.conf.gateways.tmp." + hex, "filegate_save.conf.gateways",
      // not the server's: other names, other digits, other files' temporaries
      "filegate_save.conf.tmp." + hex.substr(1), "filegate_save.conf.tmp." + hex + "0",
      "filegate_save.conf.tmp.0123456789ABCDEF", "filegate_save.conf.tmp.",
      "filegate_save.conf.journal", "filegate_save.conf.old.old.tmp." + hex,
      "filegate_save.conf.damaged.0.tmp." + hex,
      "filegate_save.conf.damaged.x.tmp." + hex, "user_data_file.tmp." + hex,
      "main_server.conf.tmp." + hex, "notes.tmp." + hex, "user_data_file.temp.bak",
      "xfilegate_save.conf.tmp." + hex};
  const std::vector<std::string> want = {
      "filegate_save.conf.tmp." + hex, "filegate_save.conf.damaged.tmp." + hex,
      "filegate_save.conf.damaged.12.tmp." + hex, "filegate_save.conf.old.damaged.tmp." + hex,
      "filegate_save.conf.old.damaged.3.tmp." + hex, "user_data_file.temp",
      "filegate_save.conf.old.tmp." + hex, "filegate_save.conf.journal.tmp." + hex,
      "filegate_save.conf.gateways.tmp." + hex};
  // The expected list repeats the listing's order of the kept names.
  EXPECT_EQ(leftover_temporaries(listing, "filegate_save.conf", "user_data_file.temp"), want);
}

// A datagram is the prefix, '\n', the command number, '\n', the value and one NUL. end_cmd is 5
// and threshold_cmd is 16.
TEST(Notifier, DatagramBytes) {
  EXPECT_EQ(datagram("M", udpSend::end_cmd, ""), std::string("M\n5\n\0", 5));
  EXPECT_EQ(datagram("", udpSend::threshold_cmd, "0.2"), std::string("\n16\n0.2\0", 8));
  // A default Config gives nine datagrams, commands 10 to 18, each with an empty prefix.
  const auto report = configuration_datagrams(Config());
  const std::vector<std::string> want = {
      std::string("\n10\n300\0", 8), std::string("\n11\n600\0", 8), std::string("\n12\n0\0", 6),
      std::string("\n13\n2\0", 6),   std::string("\n14\n0.7\0", 8), std::string("\n15\n0.75\0", 9),
      std::string("\n16\n0.2\0", 8), std::string("\n17\n0.2\0", 8), std::string("\n18\n1800\0", 9)};
  EXPECT_EQ(report, want);
  Config c;
  c.gap_height = 1e-05f;
  c.tw_function = IMMEDIATE;  // no wire number before the play time: not sent
  // Leaving out one datagram before command 14 moves it from index 4 to index 3. Its small value
  // is written as "1e-05".
  const auto odd = configuration_datagrams(c);
  EXPECT_EQ(odd.size(), 8u);
  EXPECT_EQ(odd[3], std::string("\n14\n1e-05\0", 10));
  struct Port {
    std::string text;
    int want;
  } ports[] = {{"1", 1}, {"65535", 65535}, {"0", 0}, {"65536", 0}, {"12a", 0}, {"", 0}, {"-3", 0}};
  // A port is read as 1 to 65535 in decimal. Too large, negative, empty or trailing-letter texts
  // give nullopt, shown here as 0 through value_or.
  for (const auto& p : ports) EXPECT_EQ(udp_port(p.text).value_or(0), p.want) << p.text;
}

}  // namespace
