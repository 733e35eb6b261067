// files_fixture.h -- a fresh directory per test and plain reads and writes
// of the files in it, for the tests of playgate's files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// mkdtemp fills in the XXXXXX in place and creates the directory with mode 0700. On failure the
// empty string comes back, which SetUp asserts against.
inline std::string make_temp_dir() {
  char name[] = "/tmp/pgfilesXXXXXX";
  if (::mkdtemp(name) == nullptr) return std::string();
  return name;
}

// Does nothing for an empty path, so a TearDown after a failed SetUp removes nothing.
inline void remove_tree(const std::string& dir) {
  if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}

// Uses lstat, so a dangling symbolic link still counts as existing.
inline bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void spit(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Keeps the permission, set-id and sticky bits only. A failed stat gives 0, so a missing file
// never compares equal to 0600.
inline mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  // Filled by the trace callbacks that derived fixtures hand to the files under test.
  std::vector<std::string> traced_;
};
