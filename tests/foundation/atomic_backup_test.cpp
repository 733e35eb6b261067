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

void note(const char* call) {
  if (watched && access(watched, F_OK) != 0) missing_before.push_back(call);
}
}  // namespace

extern "C" int link(const char* from, const char* to) {
  note("link");
  return static_cast<int>(syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}
extern "C" int rename(const char* from, const char* to) {
  note("rename");
  return static_cast<int>(syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}
extern "C" int unlink(const char* path) {
  note("unlink");
  return static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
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
  for (auto keep : {atomic_file::Keep::by_link, atomic_file::Keep::by_rename}) {
    SCOPED_TRACE(keep == atomic_file::Keep::by_link ? "by link" : "by rename");
    atomic_file::Options o;
    o.keep = keep;
    o.previous = path + ".old";
    ASSERT_TRUE(atomic_file::rewrite(path, "one\n", o).ok());
    ASSERT_TRUE(atomic_file::rewrite(path, "two\n", o).ok());
    missing_before.clear();
    watched = o.previous.c_str();
    const auto r = atomic_file::rewrite(path, "three\n", o);
    watched = nullptr;
    ASSERT_TRUE(r.ok()) << atomic_file::describe(r);
    EXPECT_EQ(missing_before, std::vector<std::string>{});
    EXPECT_EQ(read(path), "three\n");
    EXPECT_EQ(read(o.previous), "two\n");
  }
  // Nothing but the file and its backup is left.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir + "' | wc -l) -eq 2").c_str()), 0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
