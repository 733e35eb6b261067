// passwd_file_test.cpp -- password hashes and atomic whole-file rewrites.
#include "atomic_file.h"
#include "passwd.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace {

// crypt("secret", "qJ"), the old two-character-salt form.
const std::string kDesSecret = "qJxnHeF3/2Bxc";

// The columns are: password tried, stored hash, the no-password marker passed to verify, and
// whether they should match. Only the empty password matches a stored marker, and only when that
// marker is passed. Locked "*" entries and an empty stored field never match. A password of
// max_password_bytes fails even against the marker. A password with an embedded zero byte does not
// match.
TEST(Passwd, VerifyTable) {
  const std::string long_one(passwd::max_password_bytes, 'a');
  struct Case {
    std::string password, stored, marker;
    bool match;
  } cases[] = {
      {"secret", kDesSecret, "qJ", true},
      {"Secret", kDesSecret, "qJ", false},
      {"", kDesSecret, "qJ", false},
      {"", "qJ", "qJ", true},            // the no-password marker
      {"qJ", "qJ", "qJ", false},
      {"x", "qJ", "qJ", false},
      {"", "qJ", "", false},             // without a marker qJ is just a bad hash
      {"secret", "*", "", false},        // locked entries never match
      {"secret", "*0", "", false},
      {"", "", "", false},
      {long_one, "qJ", "qJ", false},
      {std::string("sec\0ret", 7), kDesSecret, "", false},
  };
  // The password is cut to 20 characters in the message so the long row stays readable.
  for (const auto& c : cases)
    EXPECT_EQ(passwd::verify(c.password, c.stored, c.marker), c.match)
        << "password '" << c.password.substr(0, 20) << "' stored '" << c.stored << "'";
  // The limit is exclusive: max_password_bytes bytes is too long, and one fewer is allowed.
  EXPECT_TRUE(passwd::too_long(long_one));
  EXPECT_FALSE(passwd::too_long(long_one.substr(1)));
}

// make_hash returns something testable as a bool and read with *. Two hashes of the same text must
// differ, yet each must verify against that text.
TEST(Passwd, NewHashesAreModernSaltedAndVerify) {
  auto first = passwd::make_hash("new pass");
  auto second = passwd::make_hash("new pass");
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)[0], '$') << *first;  // a modern method, not the old DES form
  EXPECT_NE(*first, *second);              // a fresh salt each time
  EXPECT_TRUE(passwd::verify("new pass", *first));
  EXPECT_FALSE(passwd::verify("new pasS", *first));
  // An empty password gets a real hash, and verify accepts "" against it even when a marker is
  // passed.
  auto empty = passwd::make_hash("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(passwd::verify("", *empty, "qJ"));
  // A password that too_long rejects gets no hash at all.
  EXPECT_FALSE(passwd::make_hash(std::string(passwd::max_password_bytes, 'a')));
}

// Each of eight draws must succeed, and they must not all be equal. This only rules out a constant
// result.
TEST(Passwd, RandomNumbersDiffer) {
  std::set<std::uint32_t> seen;
  for (int k = 0; k < 8; ++k) {
    auto n = passwd::random_u32();
    ASSERT_TRUE(n);
    seen.insert(*n);
  }
  EXPECT_GT(seen.size(), 1u);
}

// Each test gets a fresh mkdtemp directory under /tmp, and path is "state" inside it. TearDown
// removes the directory whatever the test's result.
class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/atomic_file_test.XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    path = dir + "/state";
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  static std::string read(const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
  std::string dir, path;
};

// Both modes share one path, so the file and its backup are removed before each mode starts. After
// three rewrites, path holds the third text and the backup the second. The file is left with mode
// 0600.
TEST_F(AtomicFile, RewritesKeepingThePreviousContents) {
  for (auto keep : {atomic_file::Keep::by_link, atomic_file::Keep::by_rename}) {
    atomic_file::Options o;
    o.keep = keep;
    o.previous = path + ".old";
    ::unlink(path.c_str());
    ::unlink(o.previous.c_str());
    ASSERT_TRUE(atomic_file::rewrite(path, "one\n", o).ok());  // no previous yet: fine
    EXPECT_FALSE(exists(o.previous));
    ASSERT_TRUE(atomic_file::rewrite(path, "two\n", o).ok());
    ASSERT_TRUE(atomic_file::rewrite(path, "three\n", o).ok());
    EXPECT_EQ(read(path), "three\n");
    EXPECT_EQ(read(o.previous), "two\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // Exactly two entries are expected, state and state.old. Any temporary left behind would make
  // three.
  EXPECT_EQ(system(("test $(ls -A '" + dir + "' | wc -l) -eq 2").c_str()), 0)
      << "a temporary was left behind";
}

// With a fixed temporary name, a file already there makes the rewrite fail at create with EEXIST.
// That file and the target are both left untouched.
TEST_F(AtomicFile, FixedTemporaryThatExistsIsLeftAlone) {
  atomic_file::Options o;
  o.temporary = dir + "/state.temp";
  ASSERT_TRUE(atomic_file::rewrite(path, "old\n", o).ok());
  EXPECT_FALSE(exists(o.temporary));
  std::ofstream(o.temporary) << "someone else's";
  auto r = atomic_file::rewrite(path, "new\n", o);
  EXPECT_EQ(r.step, atomic_file::Step::create);
  EXPECT_EQ(r.error, EEXIST);
  EXPECT_EQ(read(path), "old\n");
  EXPECT_EQ(read(o.temporary), "someone else's");
}

// A Rewrite creates its temporary when built, and created() reports how that went. finish() writes
// the text and installs it. A second Rewrite on the same temporary fails to create it, and its
// finish reports that create failure without writing anything.
TEST_F(AtomicFile, InTwoStepsTheTemporaryIsHeldUntilFinishedOrGiven) {
  atomic_file::Options o;
  o.temporary = dir + "/state.temp";
  ASSERT_TRUE(atomic_file::rewrite(path, "old\n", o).ok());
  {
    atomic_file::Rewrite given_up(path, o);
    ASSERT_TRUE(given_up.created().ok());
    EXPECT_TRUE(exists(o.temporary));
    atomic_file::Rewrite second(path, o);  // a second writer meets the first one's
    EXPECT_EQ(second.created().step, atomic_file::Step::create);
    EXPECT_EQ(second.created().error, EEXIST);
    EXPECT_EQ(second.finish("never\n").step, atomic_file::Step::create);
  }
  EXPECT_FALSE(exists(o.temporary)) << "an unfinished temporary is removed";
  EXPECT_EQ(read(path), "old\n");
  atomic_file::Rewrite done(path, o);
  ASSERT_TRUE(done.created().ok());
  ASSERT_TRUE(done.finish("new\n").ok());
  EXPECT_EQ(read(path), "new\n");
  EXPECT_FALSE(exists(o.temporary));
}

// The parent expects the child to die from a signal, not reach _exit(0). The 4096-byte limit is
// far below the 100000 bytes written, and SIGXFSZ keeps its default action.
TEST_F(AtomicFile, ACrashLeavesATemporaryThatIsKnownAsOne) {
  // A child killed by its file-size limit in the middle of the write, as a
  // kill -9 would stop it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit small {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &small);
    std::signal(SIGXFSZ, SIG_DFL);
    // With default Options the rewrite picks its own unique temporary name, which is what must be
    // left behind.
    atomic_file::rewrite(path, std::string(100000, 'x'), {});
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::vector<std::string> left;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') left.push_back(e->d_name);
    closedir(d);
  }
  // No earlier rewrite ran in this test, so the temporary must be the only file. The checks then
  // reject a different base name, an extra character, upper-case hex digits, one hex digit too few
  // and a fixed ".temp" name.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(atomic_file::is_unique_temporary(left[0], "state")) << left[0];
  EXPECT_FALSE(atomic_file::is_unique_temporary(left[0], "stat"));
  EXPECT_FALSE(atomic_file::is_unique_temporary(left[0] + "0", "state"));
  EXPECT_FALSE(atomic_file::is_unique_temporary("state.tmp.0123456789ABCDEF", "state"));
  EXPECT_FALSE(atomic_file::is_unique_temporary("state.tmp.0123456789abcde", "state"));
  EXPECT_FALSE(atomic_file::is_unique_temporary("state.temp", "state"));
}

TEST_F(AtomicFile, FailedWriteRemovesTemporaryAndKeepsFile) {
  atomic_file::Options o;
  o.temporary = dir + "/state.temp";
  o.keep = atomic_file::Keep::by_link;
  o.previous = path + ".old";
  ASSERT_TRUE(atomic_file::rewrite(path, "old\n", o).ok());
  // A file-size limit makes the write fail as a full disk would.
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  // SIGXFSZ is ignored so the oversized write fails with EFBIG instead of killing the test. The
  // limit and the handler are restored before any expectation is checked.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  auto r = atomic_file::rewrite(path, std::string(100000, 'x'), o);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(r.step, atomic_file::Step::write);
  EXPECT_EQ(r.error, EFBIG);
  EXPECT_EQ(atomic_file::describe(r), "write: File too large");
  // After the failed rewrite the file still holds the old text and no temporary remains. No backup
  // exists either: the only earlier rewrite had nothing to keep, and the failed one made none.
  EXPECT_EQ(read(path), "old\n");
  EXPECT_FALSE(exists(o.temporary));
  EXPECT_FALSE(exists(o.previous));

  // A path inside a missing directory fails at the create step with ENOENT.
  auto missing = atomic_file::rewrite(dir + "/no/such/dir", "x", {});
  EXPECT_EQ(missing.step, atomic_file::Step::create);
  EXPECT_EQ(missing.error, ENOENT);
}

}  // namespace
