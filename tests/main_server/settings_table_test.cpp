// settings_table_test.cpp -- koru_server's table of settings: each setting
// declared once, with its line in the settings table of docs/settings.md.
#include "settings_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Reads every line of docs/settings.md into a set, so each lookup later asks only whether a whole
// line appears. A missing file gives an empty set, which the first test asserts against before any
// lookup; repeated lines collapse, so a count is 0 or 1.
std::set<std::string> doc_lines() {
  std::ifstream in(std::string(KORU_SOURCE_DIR) + "/docs/settings.md");
  std::set<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// The setting a line of the docs' table is about: its second cell.
std::string named(const std::string& line) {
  // Takes the text between the first " | " and the one after it: for "a | `b` | c" first is 1,
  // second is 7, and the result is "`b`".
  const std::size_t first = line.find(" | ");
  const std::size_t second = line.find(" | ", first + 3);
  return line.substr(first + 3, second - first - 3);
}

// Settings and conf keys share one set of names, so a conf key named like a setting fails as
// declared twice. Each declared line must match a docs line exactly, and its named cell must be
// the name in backquotes.
TEST(SettingsTable, EverySettingHasItsLineInTheDocs) {
  const std::set<std::string> docs = doc_lines();
  ASSERT_FALSE(docs.empty()) << "docs/settings.md not found";
  std::set<std::string> names;
  for (const Setting& s : settings_table()) {
    EXPECT_TRUE(names.insert(s.name).second) << s.name << " declared twice";
    EXPECT_EQ(docs.count(s.line), 1u) << s.name << "'s line is not in docs/settings.md:\n" << s.line;
    EXPECT_EQ(named(s.line), std::string("`") + s.name + "`") << s.line;
  }
  // A conf key's cell carries the "`main_server.conf`: " prefix before the backquoted key, which
  // keeps it apart from a setting's cell.
  for (const ConfKey& k : conf_keys()) {
    EXPECT_TRUE(names.insert(k.name).second) << k.name << " declared twice";
    EXPECT_EQ(docs.count(k.line), 1u) << k.name << "'s line is not in docs/settings.md:\n" << k.line;
    EXPECT_EQ(named(k.line), std::string("`main_server.conf`: `") + k.name + "`") << k.line;
  }
}

// With nothing set, every setting has its declared default.
TEST(SettingsTable, NothingSetGivesTheDefaults) {
  // read_settings asks the lookup for each setting by name; a null answer means the setting is not
  // set, so here every setting is unset.
  const SettingsRead read = read_settings([](const char*) -> const char* { return nullptr; });
  EXPECT_TRUE(read.refusals.empty());
  const Settings& s = read.values;
  // These four are only tested for truth: each must read as unset, with no default of its own.
  EXPECT_FALSE(s.vfs_home || s.ns_ior_file || s.udp_host || s.udp_port);
  EXPECT_EQ(s.call_timeout.count(), 10);
  EXPECT_EQ(s.late_answer.count(), 120);
  EXPECT_EQ(s.loop_period, 30);
  EXPECT_EQ(s.stop_limit.count(), 10);
  EXPECT_EQ(s.deletion_retries, 6);
  EXPECT_EQ(s.deletion_pause.count(), 30);
  EXPECT_EQ(s.copy_limit.count(), 0);
  EXPECT_EQ(s.copy_stall.count(), 600);
  EXPECT_EQ(s.save_wait.count(), 10);
  EXPECT_EQ(s.test_save_delay.count(), 0);
  // 64 << 20 is 67108864 bytes, inside the 65536 to 1073741824 range the refusal text below gives.
  EXPECT_EQ(s.message_limit, 64UL << 20);
}

}  // namespace

namespace {

// The settings read with only name set, to text.
SettingsRead read_one(const char* name, const char* text) {
  // The lookup compares contents as std::string, not pointers, and answers text only for the one
  // name asked for.
  return read_settings([&](const char* n) -> const char* {
    return std::string(n) == name ? text : nullptr;
  });
}

// A duration is whole seconds, or a whole number with s, m or h after it.
TEST(SettingsTable, DurationsTakeSecondsMinutesOrHours) {
  // Bounds the cases show: 27777h is 99997200, within the cap of 99999999, while 27778h is
  // 100000800 and refused. KORU_COPY_STALL refuses 0 and 0m, where KORU_COPY_LIMIT takes 0.
  // KORU_CALL_TIMEOUT takes 1h (3600) and refuses 61m (3660).
  struct Case {
    const char* name;
    const char* text;
    long long seconds;  // -1: refused
  } cases[] = {
      {"KORU_COPY_LIMIT", "2h", 7200},       {"KORU_COPY_LIMIT", "7200", 7200},
      {"KORU_COPY_LIMIT", "0", 0},           {"KORU_COPY_LIMIT", "99999999", 99999999},
      {"KORU_COPY_LIMIT", "27777h", 99997200}, {"KORU_COPY_LIMIT", "27778h", -1},
      {"KORU_COPY_STALL", "10m", 600},       {"KORU_COPY_STALL", "90s", 90},
      {"KORU_COPY_STALL", "1", 1},           {"KORU_COPY_STALL", "0", -1},
      {"KORU_COPY_STALL", "0m", -1},         {"KORU_COPY_STALL", "abc", -1},
      {"KORU_COPY_STALL", "", -1},           {"KORU_COPY_STALL", "m", -1},
      {"KORU_COPY_STALL", "10 m", -1},       {"KORU_COPY_STALL", " 10m", -1},
      {"KORU_COPY_STALL", "+10", -1},        {"KORU_COPY_STALL", "-10", -1},
      {"KORU_COPY_STALL", "1.5h", -1},       {"KORU_COPY_STALL", "10M", -1},
      {"KORU_COPY_STALL", "10ms", -1},       {"KORU_COPY_STALL", "2d", -1},
      {"KORU_COPY_STALL", "99999999999999999999h", -1},
      {"KORU_CALL_TIMEOUT", "1h", 3600},     {"KORU_CALL_TIMEOUT", "61m", -1},
      {"KORU_LATE_ANSWER", "2m", 120},       {"KORU_STOP_LIMIT", "0s", 0},
      {"KORU_DELETION_PAUSE", "5m", 300},    {"KORU_SAVE_WAIT", "0", 0},
      {"KORU_TEST_SAVE_DELAY", "1m", 60},    {"KORU_TEST_SAVE_DELAY", "2m", -1},
      {"KORU_LOOP_PERIOD", "30s", 30},       {"KORU_LOOP_PERIOD", "1m", -1},
  };
  // Any name not listed falls through to loop_period, so a duration case for another setting needs
  // its own branch here. Without one, it would be checked against loop_period.
  const auto seconds_of = [](const Settings& s, const std::string& name) -> long long {
    if (name == "KORU_COPY_LIMIT") return s.copy_limit.count();
    if (name == "KORU_COPY_STALL") return s.copy_stall.count();
    if (name == "KORU_CALL_TIMEOUT") return s.call_timeout.count();
    if (name == "KORU_LATE_ANSWER") return s.late_answer.count();
    if (name == "KORU_STOP_LIMIT") return s.stop_limit.count();
    if (name == "KORU_DELETION_PAUSE") return s.deletion_pause.count();
    if (name == "KORU_SAVE_WAIT") return s.save_wait.count();
    if (name == "KORU_TEST_SAVE_DELAY") return s.test_save_delay.count();
    return s.loop_period;
  };
  for (const Case& c : cases) {
    // Each failure inside the loop is labelled NAME=text, so the failing case can be told apart.
    SCOPED_TRACE(std::string(c.name) + "=" + c.text);
    const SettingsRead read = read_one(c.name, c.text);
    if (c.seconds >= 0) {
      EXPECT_TRUE(read.refusals.empty());
      EXPECT_EQ(seconds_of(read.values, c.name), c.seconds);
    } else {
      // ASSERT ends the test at the first refused case without exactly one refusal, before
      // refusals[0] is read.
      ASSERT_EQ(read.refusals.size(), 1u);
      // rfind(prefix, 0) == 0 checks only that the refusal starts with the prefix. The forms that
      // follow it are checked in full by the next test.
      EXPECT_EQ(read.refusals[0].rfind(std::string(c.name) + " \"" + c.text + "\" cannot be read: ", 0),
                0u)
          << read.refusals[0];
    }
  }
}

// The line a refused value stops the start with names the setting, the
// value and the forms the setting takes.
TEST(SettingsTable, AValueNoSettingCanReadIsRefusedWithItsForms) {
  struct Case {
    const char* name;
    const char* text;
    const char* line;
  } cases[] = {
      {"KORU_COPY_STALL", "abc",
       "KORU_COPY_STALL \"abc\" cannot be read: it takes 1 to 99999999 seconds, as whole "
       "seconds or a whole number followed by s, m or h (90, 10m, 2h)"},
      {"KORU_COPY_LIMIT", "2 h",
       "KORU_COPY_LIMIT \"2 h\" cannot be read: it takes 0 to 99999999 seconds, as whole "
       "seconds or a whole number followed by s, m or h (90, 10m, 2h)"},
      {"KORU_LOOP_PERIOD", "31",
       "KORU_LOOP_PERIOD \"31\" cannot be read: it takes 1 to 30 seconds, as whole "
       "seconds or a whole number followed by s, m or h (90, 10m, 2h)"},
      {"KORU_DELETION_RETRIES", "21",
       "KORU_DELETION_RETRIES \"21\" cannot be read: it takes a whole number 0 to 20"},
      {"KORU_DELETION_RETRIES", "3x",
       "KORU_DELETION_RETRIES \"3x\" cannot be read: it takes a whole number 0 to 20"},
      {"KORU_UDP_PORT", "99999",
       "KORU_UDP_PORT \"99999\" cannot be read: it takes a port number 1 to 65535"},
      {"KORU_MESSAGE_LIMIT", "1",
       "KORU_MESSAGE_LIMIT \"1\" cannot be read: it takes a whole number of bytes 65536 to "
       "1073741824"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.text);
    const SettingsRead read = read_one(c.name, c.text);
    // Comparing whole vectors requires exactly one refusal, with exactly this text.
    EXPECT_EQ(read.refusals, std::vector<std::string>{c.line});
  }
  // Each value that cannot be read has its line, in the table's order.
  const SettingsRead two = read_settings([](const char* n) -> const char* {
    const std::string name = n;
    return name == "KORU_COPY_STALL" ? "10 m" : name == "KORU_CALL_TIMEOUT" ? "0" : nullptr;
  });
  // Refusals follow the table's order, not the lookup's: KORU_CALL_TIMEOUT comes first even though
  // the lookup tests KORU_COPY_STALL first.
  ASSERT_EQ(two.refusals.size(), 2u);
  EXPECT_EQ(two.refusals[0].rfind("KORU_CALL_TIMEOUT \"0\"", 0), 0u);
  EXPECT_EQ(two.refusals[1].rfind("KORU_COPY_STALL \"10 m\"", 0), 0u);
}

}  // namespace
