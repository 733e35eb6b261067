// settings_table_test.cpp -- koru_server's table of settings: each setting
// declared once, with its line in the settings table of docs/settings.md.
#include "settings_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> doc_lines() {
  std::ifstream in(std::string(KORU_SOURCE_DIR) + "/docs/settings.md");
  std::set<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// The setting a line of the docs' table is about: its second cell.
std::string named(const std::string& line) {
  const std::size_t first = line.find(" | ");
  const std::size_t second = line.find(" | ", first + 3);
  return line.substr(first + 3, second - first - 3);
}

TEST(SettingsTable, EverySettingHasItsLineInTheDocs) {
  const std::set<std::string> docs = doc_lines();
  ASSERT_FALSE(docs.empty()) << "docs/settings.md not found";
  std::set<std::string> names;
  for (const Setting& s : settings_table()) {
    EXPECT_TRUE(names.insert(s.name).second) << s.name << " declared twice";
    EXPECT_EQ(docs.count(s.line), 1u) << s.name << "'s line is not in docs/settings.md:\n" << s.line;
    EXPECT_EQ(named(s.line), std::string("`") + s.name + "`") << s.line;
  }
  for (const ConfKey& k : conf_keys()) {
    EXPECT_TRUE(names.insert(k.name).second) << k.name << " declared twice";
    EXPECT_EQ(docs.count(k.line), 1u) << k.name << "'s line is not in docs/settings.md:\n" << k.line;
    EXPECT_EQ(named(k.line), std::string("`main_server.conf`: `") + k.name + "`") << k.line;
  }
}

// With nothing set, every setting has its declared default.
TEST(SettingsTable, NothingSetGivesTheDefaults) {
  const SettingsRead read = read_settings([](const char*) -> const char* { return nullptr; });
  EXPECT_TRUE(read.warnings.empty());
  const Settings& s = read.values;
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
  EXPECT_EQ(s.message_limit, 64UL << 20);
}

}  // namespace
