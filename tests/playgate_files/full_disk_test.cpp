// A change that meets a full file system: the file stays intact, the damaged
// state refuses what it must, and the recovery clears it. The file system is
// a small tmpfs mounted in the test's own mount namespace.
#include "access_file.h"
#include "owners_file.h"
#include "passwd_file.h"

#include "files_fixture.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

using namespace pgfiles;

namespace {

// The step by which leave_free grows and shrinks the filler, and the unit the padding sizes are
// reckoned in.
constexpr size_t kPage = 4096;

class FullDiskTest : public FilesTest {
 protected:
  // When the mount fails, for instance without the right to mount, the test is skipped rather than
  // failed. mounted_ then stays false, so TearDown unmounts nothing.
  void SetUp() override {
    FilesTest::SetUp();
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
      GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    mounted_ = true;
  }
  // The filler is closed and the tmpfs detached before the base class removes the directory. The
  // removal then acts on the empty mount point left behind.
  void TearDown() override {
    if (filler_ >= 0) ::close(filler_);
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    FilesTest::TearDown();
  }

  // Counts the available blocks that statvfs reports. A failed call reads as 0, which ends the
  // filling loop at once.
  size_t free_pages() const {
    struct statvfs st;
    return ::statvfs(dir_.c_str(), &st) == 0 ? st.f_bavail : 0;
  }

  // Fills the file system so that exactly pages pages stay free.
  void leave_free(size_t pages) {
    // The filler is opened once and reused, so repeated calls adjust the same file from its
    // current size.
    if (filler_ < 0) filler_ = ::open(at("filler").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(filler_, 0);
    const std::string page(kPage, 'f');
    off_t size = ::lseek(filler_, 0, SEEK_END);
    // First it overshoots by writing whole pages past the end until no more than the target stays
    // free. Then it gives pages back from the end until the target is met, never shrinking below
    // size 0. The final assert checks that the count is exact.
    while (free_pages() > pages) {
      ASSERT_EQ(::pwrite(filler_, page.data(), kPage, size), static_cast<ssize_t>(kPage));
      size += kPage;
    }
    while (free_pages() < pages && size > 0) {
      size -= kPage;
      ASSERT_EQ(::ftruncate(filler_, size), 0);
    }
    ASSERT_EQ(free_pages(), pages);
  }

  // Frees every page the filler held. leave_free must have opened the filler first.
  void make_room() {
    ASSERT_EQ(::ftruncate(filler_, 0), 0);
  }

  // Lines without ':' fill a file to just under a page; every reader passes
  // over them and every change keeps them.
  static std::string padding(size_t bytes) {
    // Builds exactly bytes bytes: 80-byte lines while another full one still leaves room, then a
    // last line of the rest. For 200, two lines reach 160, and 39 dashes plus the line end make
    // 200. bytes must be at least 1.
    std::string out;
    while (out.size() + 80 < bytes) out += std::string(79, '-') + "\n";
    out += std::string(bytes - out.size() - 1, '-') + "\n";
    return out;
  }

  bool traced(const std::string& line) const {
    return std::find(traced_.begin(), traced_.end(), line) != traced_.end();
  }
  // The callable keeps this, so it must not outlive the fixture.
  Trace tracer() {
    return [this](const std::string& l) { traced_.push_back(l); };
  }

  bool mounted_ = false;
  int filler_ = -1;
};

TEST_F(FullDiskTest, PasswordFile) {
  // Every name counts as known, so no addition is refused because of its name.
  auto known = [](const std::string&) { return true; };
  PasswdFile f(at("passwd"), tracer(), known);
  ASSERT_TRUE(f.add_user("root", "rootpw").ok());
  const std::string root = slurp(at("passwd"));
  // The file is padded to 30 bytes short of a page. The rewrite after an addition then needs a
  // second page, while the twin copy still fits in the one page left free.
  const std::string before = root + padding(kPage - 30 - root.size());
  spit(at("passwd"), before);

  // One page free: the twin's rewrite fits, the file's two pages do not.
  leave_free(1);
  Outcome added = f.add_user("alice", std::string(100, 'x'));
  EXPECT_EQ(added.code, 61);
  EXPECT_EQ(added.reason, "Adding user failed. Password file may be crashed");
  EXPECT_TRUE(f.damaged());
  EXPECT_EQ(slurp(at("passwd")), before);
  // The twin already equals the file, so it was written before the rewrite failed.
  EXPECT_EQ(slurp(at("passwd.bak")), before);

  struct Refused {
    const char* what;
    std::function<Outcome()> op;
  };
  std::vector<std::string> names;
  const Refused refused[] = {
      {"add", [&] { return f.add_user("carol", "x"); }},
      {"delete", [&] { return f.del_user("bob"); }},
      {"change", [&] { return f.change_password("bob", "x"); }},
      {"list", [&] { return f.user_list(names); }},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    Outcome got = r.op();
    EXPECT_EQ(got.code, 61);
    EXPECT_EQ(got.reason, "Operation rejected. Password file may be crashed");
  }
  // A login still reads the file while it is marked damaged.
  bool guest = false;
  EXPECT_TRUE(f.authorize("root", "rootpw", guest).ok());
  EXPECT_EQ(slurp(at("passwd")), before);

  make_room();
  ASSERT_TRUE(f.recover().ok());
  EXPECT_FALSE(f.damaged());
  EXPECT_EQ(slurp(at("passwd")), before);
  ASSERT_TRUE(f.user_list(names).ok());
  // The padding lines hold no ':', so root alone is listed.
  EXPECT_EQ(names, (std::vector<std::string>{"root"}));
}

TEST_F(FullDiskTest, AccessFile) {
  const std::string head = "# access\nVersion 1\nbob: r\n";
  // The file holds kPage - 100 bytes in all; twenty new lines push the rewrite past the single
  // free page.
  const std::string before = head + padding(kPage - 100 - head.size());
  spit(at("serverACL"), before);
  spit(at("serverACL.bak"), before);
  AccessFile f(at("serverACL"), tracer(), [](const std::string&) { return true; });

  leave_free(1);
  std::vector<AccessRight> request;
  for (int i = 0; i < 20; ++i) request.push_back({"user" + std::to_string(i), kAccessAll, kAccessOpAdd});
  Outcome set = f.set(request, 0);
  EXPECT_EQ(set.code, 61);
  EXPECT_EQ(set.reason, "Changing contents of server access file failed. File may be crashed.");
  EXPECT_TRUE(f.damaged());
  EXPECT_EQ(slurp(at("serverACL")), before);

  std::vector<AccessRight> listed;
  // Reads are refused too while the file is damaged. A second set gets a different reason than the
  // set that failed.
  EXPECT_EQ(f.get(listed).code, 61);
  Outcome again = f.set(request, 0);
  EXPECT_EQ(again.code, 61);
  EXPECT_EQ(again.reason, "Operation rejected. Access file may be crashed");
  EXPECT_TRUE(f.check("bob", kAccessRead).ok());  // checks read the file whatever the state

  make_room();
  ASSERT_TRUE(f.recover().ok());
  EXPECT_FALSE(f.damaged());
  EXPECT_EQ(slurp(at("serverACL")), before);
  EXPECT_TRUE(f.set(request, 0).ok());
}

TEST_F(FullDiskTest, OwnersFileRestoresItselfBeforeTheNextChange) {
  // File and twin start equal. No explicit recover is called here: the next add_entry restores the
  // file first, as the trace checks.
  const std::string before = "p0:alice\n" + padding(kPage - 100);
  spit(at("playersOwners"), before);
  spit(at("playersOwners.bak"), before);
  OwnersFile f(at("playersOwners"), tracer());

  leave_free(1);
  Outcome added = f.add_entry("p1" + std::string(100, 'x'), "bob");
  EXPECT_EQ(added.code, 59);
  EXPECT_EQ(added.reason, "Adding player failed");
  EXPECT_TRUE(f.damaged());
  EXPECT_EQ(slurp(at("playersOwners")), before);

  make_room();
  traced_.clear();
  // Restores from the twin and then appends, so the result is the old content plus one line.
  ASSERT_TRUE(f.add_entry("p2", "carol").ok());
  EXPECT_TRUE(traced("Player file restored"));
  EXPECT_FALSE(f.damaged());
  EXPECT_EQ(slurp(at("playersOwners")), before + "p2:carol\n");
}

// A restore whose twin cannot be read to its end (a directory in its place)
// fails with 59 and leaves the file marked damaged and as it was, so that the
// next change tries the restore again.
TEST_F(FullDiskTest, OwnersFileRestoreThatCannotReadItsTwinTriesAgainNextTime) {
  const std::string before = "p0:alice\n" + padding(kPage - 100);
  spit(at("playersOwners"), before);
  OwnersFile f(at("playersOwners"), tracer());
  leave_free(1);
  ASSERT_EQ(f.add_entry("p1" + std::string(100, 'x'), "bob").reason, "Adding player failed");
  ASSERT_TRUE(f.damaged());
  make_room();

  // The unlink succeeding shows that the failed addition wrote a twin, since the test itself wrote
  // only the file.
  ASSERT_EQ(::unlink(at("playersOwners.bak").c_str()), 0);
  ASSERT_EQ(::mkdir(at("playersOwners.bak").c_str(), 0700), 0);
  traced_.clear();
  Outcome restored = f.add_entry("p2", "carol");
  EXPECT_EQ(restored.code, 59);
  EXPECT_EQ(restored.reason, "Changing contents of player file failed.");
  EXPECT_EQ(traced_, std::vector<std::string>{"Backup and player files opened"});
  EXPECT_TRUE(f.damaged());
  EXPECT_EQ(slurp(at("playersOwners")), before);

  // With a readable twin back, the next change restores the file and appends.
  ASSERT_EQ(::rmdir(at("playersOwners.bak").c_str()), 0);
  spit(at("playersOwners.bak"), before);
  ASSERT_TRUE(f.add_entry("p2", "carol").ok());
  EXPECT_FALSE(f.damaged());
  EXPECT_EQ(slurp(at("playersOwners")), before + "p2:carol\n");
}

}  // namespace
