// The server access list: checks, listing, changes and recovery.
#include "access_file.h"

#include "files_fixture.h"

#include <set>

using namespace pgfiles;

namespace {

const std::set<std::string> kSystemUsers = {"bob", "alice", "carol"};
const std::string kHead = "# access list\nVersion 1\n";

class AccessFileTest : public FilesTest {
 protected:
  AccessFile file() {
    return AccessFile(at("serverACL"), [this](const std::string& l) { traced_.push_back(l); },
                      [](const std::string& n) { return kSystemUsers.count(n) != 0; });
  }
  std::string path() const { return at("serverACL"); }
};

// Each case first clears the path and rebuilds it from scratch. Take "bobX ra" asked for read: the
// name is the first word without its last character, so "bob", and the letter r in the second word
// grants read. A refused check always carries code 19 and the reason "No access", even when the
// file is a directory that cannot be read.
TEST_F(AccessFileTest, CheckTable) {
  struct Case {
    const char* what;
    std::string content;  // "-": no file, "dir": a directory in its place
    const char* user;
    int right;
    // Whether check(user, right) should succeed for this file content.
    bool held;
  };
  const Case cases[] = {
      {"no file: no restriction", "-", "bob", kAccessAdmin, true},
      {"unreadable file denies", "dir", "bob", kAccessRead, false},
      {"empty file denies", "", "bob", kAccessRead, false},
      {"comments and version only", kHead, "bob", kAccessRead, false},
      {"wildcard read", kHead + "*: r\n", "carol", kAccessRead, true},
      {"wildcard read is no admin", kHead + "*: r\n", "carol", kAccessAdmin, false},
      {"user line adds admin", kHead + "*: r\nbob: a\n", "bob", kAccessAdmin, true},
      {"another user's line does not", kHead + "*: r\nbob: a\n", "alice", kAccessAdmin, false},
      {"a user's read line keeps the wildcard's admin", kHead + "*: ra\nbob: r\n", "bob",
       kAccessAdmin, true},
      {"duplicate lines add up", kHead + "bob: r\nbob: a\n", "bob", kAccessAdmin, true},
      {"duplicate lines add up (read)", kHead + "bob: r\nbob: a\n", "bob", kAccessRead, true},
      {"the last wildcard line holds", kHead + "*: ra\n*: r\n", "carol", kAccessAdmin, false},
      {"the first non-comment line is the version line", "bob: ra\n", "bob", kAccessRead, false},
      {"the name is the word without its last character", kHead + "bobX ra\n", "bob",
       kAccessRead, true},
      {"letters anywhere in the word", kHead + "bob: xay\n", "bob", kAccessAdmin, true},
      {"a line of one word grants nothing", kHead + "bob:\n*: \n", "bob", kAccessRead, false},
      {"long comment lines are skipped whole",
       "#" + std::string(300, ' ') + "bob: ra\nVersion 1\n", "bob", kAccessRead, false},
      {"both rights at once are never granted", kHead + "bob: ra\n", "bob", kAccessAll, false},
      {"a prefix of a name is not the name", kHead + "bobby: ra\n", "bob", kAccessRead, false},
      {"carriage returns count as blanks", "x\r\nbob: r\r\n", "bob", kAccessRead, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_tree rather than unlink, because the "dir" case leaves a directory that the next case
    // must clear away.
    remove_tree(path());
    if (c.content == "dir")
      ::mkdir(path().c_str(), 0700);
    else if (c.content != "-")
      spit(path(), c.content);
    // A fresh AccessFile for each case, so no state from an earlier case can decide the outcome.
    Outcome got = file().check(c.user, c.right);
    EXPECT_EQ(got.ok(), c.held);
    if (!c.held) {
      EXPECT_EQ(got.code, 19);
      EXPECT_EQ(got.reason, "No access");
    }
  }
}

// One AccessFile object is kept across four rewrites, and each check reflects the content on disk
// at that moment. The middle rewrite keeps the length, so the result cannot rest on the file's
// size.
TEST_F(AccessFileTest, ACheckSeesEveryChangeOfTheFile) {
  AccessFile f = file();
  spit(path(), kHead + "bob: r\n");
  EXPECT_FALSE(f.check("bob", kAccessAdmin).ok());
  spit(path(), kHead + "bob: a\n");  // same length, other bytes
  EXPECT_TRUE(f.check("bob", kAccessAdmin).ok());
  ::unlink(path().c_str());
  // With the file gone, there is no restriction at all, so alice holds admin even though she never
  // had a line.
  EXPECT_TRUE(f.check("alice", kAccessAdmin).ok());
  // An empty file exists but grants nothing, which is the opposite of a missing file.
  spit(path(), "");
  EXPECT_FALSE(f.check("bob", kAccessAdmin).ok());
}

// Each case writes before, applies the request with time 0 to an existing file, and compares the
// result. For example, "bob: r" plus an admin add becomes "bob: ra". A set to none, or a remove of
// both rights, drops the whole line. The ".bak" twin must then hold before exactly.
TEST_F(AccessFileTest, UpdateTable) {
  using R = AccessRight;
  struct Case {
    const char* what;
    std::string before;
    std::vector<R> request;
    std::string after;
  };
  // Asking for the value 4 on "bob: x" rewrites the line with no letters but keeps it. Only a set
  // to none or a full remove deletes a line. When one request names a user twice, only the first
  // entry is applied.
  const Case cases[] = {
      {"remove read from ra", kHead + "bob: ra\n", {{"bob", kAccessRead, kAccessOpRemove}},
       kHead + "bob: a\n"},
      {"remove both removes the line", kHead + "bob: ra\nalice: r\n",
       {{"bob", kAccessAll, kAccessOpRemove}}, kHead + "alice: r\n"},
      {"set none removes the line", kHead + "bob: ra\n", {{"bob", kAccessNone, kAccessOpSet}},
       kHead},
      {"set replaces the old rights", kHead + "bob: r\n", {{"bob", kAccessAdmin, kAccessOpSet}},
       kHead + "bob: a\n"},
      {"add admin to read", kHead + "bob: r\n", {{"bob", kAccessAdmin, kAccessOpAdd}},
       kHead + "bob: ra\n"},
      {"a new user's line goes to the end", kHead + "bob: r\n",
       {{"alice", kAccessAll, kAccessOpAdd}}, kHead + "bob: r\nalice: ra\n"},
      {"a user unknown to the system gets no line", kHead,
       {{"zed", kAccessRead, kAccessOpAdd}, {"*", kAccessRead, kAccessOpAdd}},
       kHead + "*: r\n"},
      {"removing from a user without a line adds nothing", kHead,
       {{"bob", kAccessRead, kAccessOpRemove}}, kHead},
      {"the first entry of a name wins", kHead,
       {{"bob", kAccessRead, kAccessOpAdd}, {"bob", kAccessAdmin, kAccessOpAdd}},
       kHead + "bob: r\n"},
      {"comments stay in place",
       "# one\nVersion 1\nbob: r\n# two\nalice: r\n",
       {{"bob", kAccessNone, kAccessOpSet}, {"alice", kAccessAdmin, kAccessOpAdd}},
       "# one\nVersion 1\n# two\nalice: ra\n"},
      {"every line of a listed user changes", kHead + "bob: r\nbob: a\n",
       {{"bob", kAccessRead, kAccessOpAdd}, {"carol", kAccessRead, kAccessOpAdd}},
       kHead + "bob: r\nbob: ra\ncarol: r\n"},
      {"an add that leaves no letter keeps the line", kHead + "bob: x\n",
       {{"bob", 4, kAccessOpAdd}}, kHead + "bob: \n"},
      {"an empty request keeps the file", kHead + "bob: r\n", {}, kHead + "bob: r\n"},
      {"lines of others stay as written", kHead + "alice:   rrr  \n",
       {{"bob", kAccessRead, kAccessOpAdd}}, kHead + "alice:   rrr  \nbob: r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spit(path(), c.before);
    AccessFile f = file();
    // The second argument is the time that the header stamps when set has to create the file;
    // these files already exist.
    ASSERT_TRUE(f.set(c.request, 0).ok());
    EXPECT_EQ(slurp(path()), c.after);
    // The twin holds the pre-change content, which is what recover later copies back.
    EXPECT_EQ(slurp(path() + ".bak"), c.before);
  }
}

// With no file present, set creates one: a three-line comment header stamped with the given time,
// "Version 1", and then only the entries that leave something granted to a known name. Here that
// is bob with both rights and "*" with read. alice's remove, carol's set to none and the unknown
// zed produce no line.
TEST_F(AccessFileTest, CreationWritesTheHeaderAndTheQualifyingLines) {
  // One year of days after the epoch. ctime_r ends its text with a line end, which is why "Version
  // 1" follows the stamp directly.
  const std::time_t when = 86400 * 365;
  char stamp[64];
  ctime_r(&when, stamp);
  AccessFile f = file();
  ASSERT_TRUE(f.set({{"bob", kAccessAll, kAccessOpAdd},
                     {"alice", kAccessRead, kAccessOpRemove},
                     {"carol", kAccessNone, kAccessOpSet},
                     {"zed", kAccessRead, kAccessOpAdd},
                     {"*", kAccessRead, kAccessOpSet}},
                    when)
                  .ok());
  EXPECT_EQ(slurp(path()), std::string("#           Server access file.\n"
                                       "# Created automatically by Playgate program\n"
                                       "#      at  ") +
                               stamp + "Version 1\nbob: ra\n*: r\n");
  // A created file is readable and writable by its owner only.
  EXPECT_EQ(mode_of(path()), 0600u);
  std::vector<AccessRight> listed;
  // The listing reports each line as an Add entry that carries the line's rights.
  ASSERT_TRUE(f.get(listed).ok());
  EXPECT_EQ(listed, (std::vector<AccessRight>{{"bob", kAccessAll, kAccessOpAdd},
                                               {"*", kAccessRead, kAccessOpAdd}}));
  // The twin of a new file is empty: recovering now leaves a file that
  // refuses every check.
  EXPECT_EQ(slurp(path() + ".bak"), "");
  // Recovering copies the empty twin over the file, and an empty file denies everyone.
  ASSERT_TRUE(f.recover().ok());
  EXPECT_FALSE(f.check("bob", kAccessRead).ok());
}

// A missing file lists as "*" with both rights. A bare "carol:" lists with no rights. A path that
// cannot be opened is refused with code 60 and an empty list.
TEST_F(AccessFileTest, ListingTable) {
  struct Case {
    const char* what;
    std::string content;  // "-": no file, "loop": a link to itself, which never opens
    std::vector<AccessRight> listed;
    int code = 0;         // the refusal's, 0 when listed
  };
  const Case cases[] = {
      {"no file: everyone, both rights", "-", {{"*", kAccessAll, kAccessOpAdd}}},
      {"header only", kHead, {}},
      {"one entry per line", kHead + "bob: r\nbob: a\n*: ra\ncarol:\n",
       {{"bob", kAccessRead, kAccessOpAdd},
        {"bob", kAccessAdmin, kAccessOpAdd},
        {"*", kAccessAll, kAccessOpAdd},
        {"carol", kAccessNone, kAccessOpAdd}}},
      {"a file that cannot be opened", "loop", {}, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path().c_str());
    if (c.content == "loop")
      ASSERT_EQ(::symlink(path().c_str(), path().c_str()), 0);
    else if (c.content != "-")
      spit(path(), c.content);
    std::vector<AccessRight> listed;
    Outcome got = file().get(listed);
    EXPECT_EQ(got.code, c.code);
    if (c.code == 0) {
      EXPECT_TRUE(got.ok()) << got.reason;
    } else {
      EXPECT_EQ(got.reason, "Opening server access file failed");
    }
    // Compared even on refusal, so a refused listing must leave the vector empty.
    EXPECT_EQ(listed, c.listed);
  }
  // A change of the file that cannot be opened is refused the same way and
  // writes no twin.
  Outcome set = file().set({{"bob", kAccessRead, kAccessOpAdd}}, 0);
  // The symlink from the last case is still in place, so set is refused at the open with the same
  // code and reason as get.
  EXPECT_EQ(set.code, 60);
  EXPECT_EQ(set.reason, "Opening server access file failed");
  EXPECT_FALSE(exists(path() + ".bak"));
  // A file that opens but cannot be read lists what was read before the
  // error: here nothing.
  ::unlink(path().c_str());
  ::mkdir(path().c_str(), 0700);
  // The vector is filled in advance to show that get clears it. A directory opens but fails on
  // read, yet get reports success with nothing listed.
  std::vector<AccessRight> listed = {{"*", kAccessAll, kAccessOpAdd}};
  Outcome got = file().get(listed);
  EXPECT_TRUE(got.ok()) << got.code << " " << got.reason;
  EXPECT_TRUE(listed.empty());
}

// A file that opens but cannot be read (a directory in its place): a change
// fails as its copy into the twin does (59), leaving the twin and the damage
// mark alone; a recovery whose twin cannot be read to its end fails after
// both files were opened (61) and marks the file damaged, so that changes
// are refused until a recovery succeeds.
TEST_F(AccessFileTest, AReadErrorAfterTheOpen) {
  ASSERT_EQ(::mkdir(path().c_str(), 0700), 0);
  spit(path() + ".bak", "twin\n");
  AccessFile f = file();
  // Step one: the file is a directory, so the copy into the twin fails with 59.
  Outcome set = f.set({{"bob", kAccessRead, kAccessOpAdd}}, 0);
  EXPECT_EQ(set.code, 59);
  EXPECT_EQ(set.reason, "Copying content to backup file failed.");
  // The trace shows the open succeeded before the copy failed.
  ASSERT_FALSE(traced_.empty());
  EXPECT_EQ(traced_.back(), "Server access file opened successfully");
  // This failure neither marks the file damaged nor touches the existing twin.
  EXPECT_FALSE(f.damaged());
  EXPECT_EQ(slurp(path() + ".bak"), "twin\n");

  ::rmdir(path().c_str());
  ::unlink((path() + ".bak").c_str());
  // Step two: a real file and a twin that is a directory, so recover opens both and then fails
  // while reading the twin.
  spit(path(), kHead + "bob: r\n");
  ASSERT_EQ(::mkdir((path() + ".bak").c_str(), 0700), 0);
  traced_.clear();
  Outcome recovered = f.recover();
  EXPECT_EQ(recovered.code, 61);
  EXPECT_EQ(recovered.reason,
            "Changing contents of access file failed. Access file may be crashed");
  EXPECT_EQ(traced_, std::vector<std::string>{"Backup and access files opened"});
  EXPECT_TRUE(f.damaged());
  EXPECT_EQ(slurp(path()), kHead + "bob: r\n") << "nothing of the file is lost";
  // While damaged, both set and get are refused with 61 until a recovery succeeds.
  EXPECT_EQ(f.set({{"bob", kAccessAdmin, kAccessOpAdd}}, 0).code, 61);
  std::vector<AccessRight> listed;
  EXPECT_EQ(f.get(listed).code, 61);

  ::rmdir((path() + ".bak").c_str());
  // A readable twin lets recover succeed. That clears the damage mark and replaces the file with
  // the twin's content.
  spit(path() + ".bak", kHead);
  ASSERT_TRUE(f.recover().ok());
  EXPECT_FALSE(f.damaged());
  EXPECT_EQ(slurp(path()), kHead);
}

// Each name would break the one-entry-per-line format: it is empty, holds a line end or blank, or
// starts with '#'. The valid alice entry comes first, yet nothing is written and no twin appears,
// so the whole request is checked before any write. The refusal code is 2.
TEST_F(AccessFileTest, NamesThatWouldBreakTheFileAreRefusedBeforeAnyWrite) {
  spit(path(), kHead);
  for (const char* name : {"", "bob\n*", "bob\r", "bob smith", "bob\tx", "#bob"}) {
    SCOPED_TRACE(name);
    AccessFile f = file();
    Outcome got = f.set({{"alice", kAccessRead, kAccessOpAdd}, {name, kAccessAll, kAccessOpAdd}}, 0);
    EXPECT_EQ(got.code, 2);
    EXPECT_EQ(slurp(path()), kHead);
    EXPECT_FALSE(exists(path() + ".bak"));
  }
}

// After a change, recover restores the content that stood before it. Once the twin is deleted,
// recover is refused with 60.
TEST_F(AccessFileTest, RecoverUndoesTheLastChange) {
  spit(path(), kHead + "bob: r\n");
  AccessFile f = file();
  ASSERT_TRUE(f.set({{"bob", kAccessAdmin, kAccessOpAdd}}, 0).ok());
  ASSERT_TRUE(f.check("bob", kAccessAdmin).ok());
  ASSERT_TRUE(f.recover().ok());
  EXPECT_EQ(slurp(path()), kHead + "bob: r\n");
  EXPECT_FALSE(f.check("bob", kAccessAdmin).ok());
  ::unlink((path() + ".bak").c_str());
  Outcome got = f.recover();
  EXPECT_EQ(got.code, 60);
  EXPECT_EQ(got.reason, "Opening backup access file failed");
}

}  // namespace
