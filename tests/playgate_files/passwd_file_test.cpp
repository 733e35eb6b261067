// Logins, user changes and recovery of playgate's password file.
#include "passwd_file.h"

#include "files_fixture.h"

#include <crypt.h>
#include <set>

using namespace pgfiles;

namespace {

// The hash an old gateway wrote: traditional crypt with the salt "Qm".
std::string old_hash(const std::string& password) {
  // crypt_r needs its data zeroed before first use. Its result points into data, so it is copied
  // into the string before data goes out of scope.
  crypt_data data{};
  return crypt_r(password.c_str(), "Qm", &data);
}

// The names the known-user check accepts. bo and bob are both here so the prefix cases reach the
// file; zed is absent for the refusal case.
const std::set<std::string> kSystemUsers = {"root", "bin", "bob", "bo", "alice", "nobody"};

class PasswdFileTest : public FilesTest {
 protected:
  PasswdFile file() {
    return PasswdFile(at("passwd"), [this](const std::string& l) { traced_.push_back(l); },
                      [](const std::string& n) { return kSystemUsers.count(n) != 0; });
  }
  std::string path() const { return at("passwd"); }
};

TEST_F(PasswdFileTest, LoginTable) {
  struct Case {
    const char* what;
    std::string content;  // "-" for no file
    const char* user;
    const char* password;
    int code;
    const char* reason;
    bool guest;
  };
  // Lines carry the traditional crypt hash, so entries in that form are what authorize must check.
  const std::string bob = "bob:" + old_hash("bobpw") + "\n";
  const std::string guest = "nobody:" + old_hash("guestpw") + "\n";
  // A wrong password is refused even when a guest line exists, whichever line comes first. Only a
  // name with no line of its own falls to the guest line, and then guest is set. An absent file
  // gives 19 like a wrong password, not 60.
  const Case cases[] = {
      {"old DES line still logs in", bob, "bob", "bobpw", 0, "", false},
      {"wrong password", bob, "bob", "nope", 19, "Wrong password", false},
      {"wrong password where guests are allowed", guest + bob, "bob", "nope", 19,
       "Wrong password", false},
      {"entry before the guest line is checked too", bob + guest, "bob", "nope", 19,
       "Wrong password", false},
      {"unknown user without a guest line", bob, "carol", "x", 58, "Unknown user", false},
      {"unknown user with a guest line", bob + guest, "carol", "x", 0, "", true},
      {"nobody with any password", guest, "nobody", "whatever", 0, "", true},
      {"a prefix of a name is not the name", bob, "bo", "bobpw", 58, "Unknown user", false},
      {"a locked hash never matches", "bob:*\n", "bob", "", 19, "Wrong password", false},
      {"an empty hash never matches", "bob:\n", "bob", "", 19, "Wrong password", false},
      {"no file", "-", "bob", "bobpw", 19, "Can't open the password file", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path().c_str());
    if (c.content != "-") spit(path(), c.content);
    // Reset for every case, so a guest flag from an earlier case cannot carry over.
    bool guest_login = false;
    Outcome got = file().authorize(c.user, c.password, guest_login);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.reason, c.reason);
    EXPECT_EQ(guest_login, c.guest);
  }
}

TEST_F(PasswdFileTest, FirstStartCreatesRootAloneThenChangesItInPlace) {
  PasswdFile f = file();
  // The first addition creates the file with one line and mode 0600.
  ASSERT_TRUE(f.add_user("root", "first").ok());
  std::string created = slurp(path());
  EXPECT_EQ(created.rfind("root:", 0), 0u);
  EXPECT_EQ(std::count(created.begin(), created.end(), '\n'), 1);
  EXPECT_EQ(mode_of(path()), 0600u);

  // A later start: root exists, so its line is replaced in place.
  ASSERT_TRUE(f.add_user("bin", "binpw").ok());
  // add_user never replaces an existing line; change_password is the way to set a new one.
  Outcome again = f.add_user("root", "second");
  EXPECT_EQ(again.code, 62);
  EXPECT_EQ(again.reason, "Password entry for this user already exist in password file");
  ASSERT_TRUE(f.change_password("root", "second").ok());
  // Starts true, so the check shows that a successful non-guest login clears it.
  bool guest = true;
  EXPECT_TRUE(f.authorize("root", "second", guest).ok());
  EXPECT_FALSE(guest);
  EXPECT_EQ(f.authorize("root", "first", guest).code, 19);
  std::vector<std::string> names;
  ASSERT_TRUE(f.user_list(names).ok());
  // Names come back in file order.
  EXPECT_EQ(names, (std::vector<std::string>{"root", "bin"}));
}

TEST_F(PasswdFileTest, ChangesKeepTheOtherLinesAndTheirOrder) {
  // bob's line stands before bo's, and a line without ':' is kept as it is.
  const std::string bob = "bob:" + old_hash("b1");
  const std::string bo = "bo:" + old_hash("b2");
  const std::string alice = "alice:" + old_hash("a1");
  spit(path(), bob + "\n" + "# hand-written note\n" + bo + "\n" + alice + "\n");
  PasswdFile f = file();

  // change_password must find bo's own line, not bob's, whose name starts with bo. The longer hash
  // grows that line without moving the others.
  ASSERT_TRUE(f.change_password("bo", "a much longer password than before").ok());
  std::vector<std::string> lines;
  {
    std::istringstream in(slurp(path()));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], bob);
  EXPECT_EQ(lines[1], "# hand-written note");
  EXPECT_EQ(lines[2].rfind("bo:", 0), 0u);
  EXPECT_NE(lines[2], bo);
  EXPECT_EQ(lines[3], alice);

  ASSERT_TRUE(f.del_user("bo").ok());
  EXPECT_EQ(slurp(path()), bob + "\n# hand-written note\n" + alice + "\n");
  ASSERT_TRUE(f.del_user("alice").ok());
  EXPECT_EQ(slurp(path()), bob + "\n# hand-written note\n");
  ASSERT_TRUE(f.del_user("bob").ok());
  // bo is already gone, so a second deletion answers unknown user.
  ASSERT_TRUE(f.del_user("bo").code == 58);
  EXPECT_EQ(slurp(path()), "# hand-written note\n");
}

TEST_F(PasswdFileTest, AppendAfterALastLineWithoutLineEndKeepsLinesApart) {
  const std::string bob = "bob:" + old_hash("b1");
  // No line end follows bob's line.
  spit(path(), bob);
  ASSERT_TRUE(file().add_user("alice", "pw").ok());
  std::string content = slurp(path());
  // A line end is put before the new line, so bob's line stays whole.
  EXPECT_EQ(content.rfind(bob + "\nalice:", 0), 0u);
  bool guest = false;
  EXPECT_TRUE(file().authorize("bob", "b1", guest).ok());
  EXPECT_TRUE(file().authorize("alice", "pw", guest).ok());
}

TEST_F(PasswdFileTest, RecoverUndoesTheLastChange) {
  PasswdFile f = file();
  ASSERT_TRUE(f.add_user("root", "r").ok());
  std::string before = slurp(path());
  ASSERT_TRUE(f.add_user("bob", "b").ok());
  ASSERT_NE(slurp(path()), before);
  // The twin holds the file as it stood before the last change, and it keeps the file's 0600 mode.
  ASSERT_TRUE(f.recover().ok());
  EXPECT_EQ(slurp(path()), before);
  EXPECT_EQ(mode_of(path() + ".bak"), 0600u);
}

TEST_F(PasswdFileTest, RefusalsLeaveBothFilesAsTheyWere) {
  const std::string content = "bob:" + old_hash("b1") + "\n";
  struct Case {
    const char* what;
    std::function<Outcome(PasswdFile&)> op;
    int code;
    const char* reason;
  };
  // 512 bytes is refused, one past the limit the reason names. A '\r' counts as a line end just
  // like '\n'.
  const Case cases[] = {
      {"unknown to the system", [](PasswdFile& f) { return f.add_user("zed", "x"); }, 58,
       "User zed not registered in /etc/passwd"},
      {"line end in a new name", [](PasswdFile& f) { return f.add_user("bo\nroot", "x"); }, 2,
       "Bad user name: it holds a line end"},
      {"colon in a new name", [](PasswdFile& f) { return f.add_user("bo:x", "x"); }, 2,
       "Bad user name: it holds ':'"},
      {"line end in a changed name",
       [](PasswdFile& f) { return f.change_password("bob\r", "x"); }, 2,
       "Bad user name: it holds a line end"},
      {"password too long",
       [](PasswdFile& f) { return f.change_password("bob", std::string(512, 'p')); }, 2,
       "Password too long: at most 511 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case resets the file and removes the twin.
    spit(path(), content);
    ::unlink((path() + ".bak").c_str());
    PasswdFile f = file();
    Outcome got = c.op(f);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.reason, c.reason);
    EXPECT_EQ(slurp(path()), content);
    EXPECT_FALSE(f.damaged());
  }
  // A refused name never reaches the twin either.
  ::unlink((path() + ".bak").c_str());
  PasswdFile f = file();
  // The outcome is not checked here, only that no twin was made.
  f.add_user("bo\nroot", "x");
  EXPECT_FALSE(exists(path() + ".bak"));
}

TEST_F(PasswdFileTest, OperationsThatNeedTheFile) {
  PasswdFile f = file();
  // Without a file, every change, listing and recovery reports 60, and none of them creates the
  // file.
  Outcome del = f.del_user("bob");
  EXPECT_EQ(del.code, 60);
  EXPECT_EQ(del.reason, "Opening file with passwords failed");
  EXPECT_EQ(f.change_password("bob", "x").code, 60);
  std::vector<std::string> names;
  EXPECT_EQ(f.user_list(names).code, 60);
  Outcome rec = f.recover();
  EXPECT_EQ(rec.code, 60);
  EXPECT_EQ(rec.reason, "Opening backup file with passwords failed");
  EXPECT_FALSE(exists(path()));
}

// A file that opens but cannot be read (a directory in its place) is a bad
// file operation (59), told apart from one that cannot be opened (60); the
// twin is not touched and the file is not marked damaged.
TEST_F(PasswdFileTest, AReadErrorAfterTheOpenIsABadFileOperation) {
  // Opening the directory works; reading it fails.
  ASSERT_EQ(::mkdir(path().c_str(), 0700), 0);
  spit(path() + ".bak", "twin\n");
  struct Case {
    const char* what;
    std::function<Outcome(PasswdFile&)> op;
    int code;
    const char* reason;
  };
  std::vector<std::string> names;
  const Case cases[] = {
      {"delete", [](PasswdFile& f) { return f.del_user("bob"); }, 59,
       "Bad file operation. Changing password cancelled."},
      {"change", [](PasswdFile& f) { return f.change_password("bob", "x"); }, 59,
       "Bad file operation. Changing password file cancelled"},
      {"list", [&](PasswdFile& f) { return f.user_list(names); }, 59,
       "Bad file operation. List might be incorrect or uncomplete."},
      // An addition reads the file only to copy it into the twin.
      {"add", [](PasswdFile& f) { return f.add_user("bob", "x"); }, 59,
       "Copying content to backup file failed."},
      // A login that cannot read the file is refused.
      {"login", [](PasswdFile& f) {
         bool guest = false;
         return f.authorize("bob", "x", guest);
       }, 19, "Can't open the password file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PasswdFile f = file();
    Outcome got = c.op(f);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.reason, c.reason);
    EXPECT_FALSE(f.damaged());
    EXPECT_EQ(slurp(path() + ".bak"), "twin\n");
  }
  // The failed listing adds no names.
  EXPECT_TRUE(names.empty());
}

// A twin that opens but cannot be read to its end fails the recovery after
// both files were opened (61) and marks the file damaged; the file itself
// keeps what it held.
TEST_F(PasswdFileTest, ARecoveryThatCannotReadItsTwinMarksTheFileDamaged) {
  const std::string content = "bob:" + old_hash("b1") + "\n";
  spit(path(), content);
  // A directory stands in the twin's place: it opens, but reading it fails.
  ASSERT_EQ(::mkdir((path() + ".bak").c_str(), 0700), 0);
  PasswdFile f = file();
  Outcome got = f.recover();
  EXPECT_EQ(got.code, 61);
  EXPECT_EQ(got.reason, "Changing contents of password file failed. Password file may be crashed.");
  // The trace shows the failure came after both files were opened.
  EXPECT_EQ(traced_, std::vector<std::string>{"Backup and passwd files opened"});
  EXPECT_TRUE(f.damaged());
  EXPECT_EQ(slurp(path()), content);
  std::vector<std::string> names;
  // While the file is damaged, listing is refused with 61.
  EXPECT_EQ(f.user_list(names).code, 61);
  ::rmdir((path() + ".bak").c_str());
  spit(path() + ".bak", content);
  // Recovery from a readable twin clears the damaged mark.
  ASSERT_TRUE(f.recover().ok());
  EXPECT_FALSE(f.damaged());
}

TEST_F(PasswdFileTest, TracesNameTheLinesButNeverAHash) {
  const std::string hash = old_hash("b1");
  spit(path(), "alice:" + old_hash("a") + "\nbob:" + hash + "\n");
  PasswdFile f = file();
  ASSERT_TRUE(f.del_user("bob").ok());
  // carol has no line, so the change answers 58, and the traces of that failed search are checked
  // too.
  EXPECT_EQ(f.change_password("carol", "x").code, 58);
  std::string all;
  for (const auto& l : traced_) all += l + "\n";
  EXPECT_NE(all.find("User found in line 2\n"), std::string::npos);
  EXPECT_NE(all.find("Buffer contents : alice\n"), std::string::npos);
  // Neither hash may appear in any trace line, though both lines were read.
  EXPECT_EQ(all.find(hash), std::string::npos);
  EXPECT_EQ(all.find(old_hash("a")), std::string::npos);
}

}  // namespace
