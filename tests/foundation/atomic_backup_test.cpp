// atomic_backup_test.cpp -- the previous contents kept beside a rewritten
// file survive a crash at any step of the rewrite. The directory calls of
// this program are watched: before each one, as a kill -9 would find the
// directory, the backup must be there.
#include "atomic_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
// While set, every link, rename and unlink first notes whether it exists.
const char* watched = nullptr;
std::vector<std::string> missing_before;  // the calls it was absent before
int watched_calls = 0;

void note(const char* call) {
  if (!watched) return;
  ++watched_calls;
  if (access(watched, F_OK) != 0) missing_before.push_back(call);
}
}  // namespace

// The rewrite names its files relative to a directory (AT_FDCWD for paths).
extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  note("link");
  return static_cast<int>(syscall(SYS_linkat, from_dir, from, to_dir, to, flags));
}
extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  note("rename");
  return static_cast<int>(syscall(SYS_renameat, from_dir, from, to_dir, to));
}
extern "C" int unlinkat(int dir, const char* path, int flags) {
  note("unlink");
  return static_cast<int>(syscall(SYS_unlinkat, dir, path, flags));
}

namespace {

std::string read(const std::string& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AtomicBackup, ThePreviousFileIsThereAtEveryStepOfARewrite) {
  char tmpl[] = "/tmp/atomic_backup_test.XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  const std::string dir = tmpl, path = dir + "/state";
  const int opened = open(tmpl, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(opened, 0);
  for (bool in_dir : {false, true}) {
    for (auto keep : {atomic_file::Keep::by_link, atomic_file::Keep::by_rename}) {
      SCOPED_TRACE(std::string(keep == atomic_file::Keep::by_link ? "by link" : "by rename") +
                   (in_dir ? ", in the open directory" : ", by path"));
      atomic_file::Options o;
      o.keep = keep;
      o.previous = in_dir ? "state.old" : path + ".old";
      auto rewrite = [&](const char* text) {
        return in_dir ? atomic_file::rewrite_in(opened, "state", text, o)
                      : atomic_file::rewrite(path, text, o);
      };
      ASSERT_TRUE(rewrite("one\n").ok());
      ASSERT_TRUE(rewrite("two\n").ok());
      missing_before.clear();
      watched_calls = 0;
      const std::string previous = path + ".old";
      watched = previous.c_str();
      const auto r = rewrite("three\n");
      watched = nullptr;
      ASSERT_TRUE(r.ok()) << atomic_file::describe(r);
      EXPECT_GT(watched_calls, 0);
      EXPECT_EQ(missing_before, std::vector<std::string>{});
      EXPECT_EQ(read(path), "three\n");
      EXPECT_EQ(read(previous), "two\n");
    }
  }
  close(opened);
  // Nothing but the file and its backup is left.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir + "' | wc -l) -eq 2").c_str()), 0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
