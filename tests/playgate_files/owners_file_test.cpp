// The players-owners file: owners read at start-up, lines added and removed,
// the clean-up of stale lines.
#include "owners_file.h"

#include "files_fixture.h"

#include <set>

using namespace pgfiles;

namespace {

class OwnersFileTest : public FilesTest {
 protected:
  // Builds a fresh OwnersFile on each call, with its trace going to traced_. It is returned by
  // value, so OwnersFile must be movable.
  OwnersFile file() {
    return OwnersFile(at("playersOwners"), [this](const std::string& l) { traced_.push_back(l); });
  }
  std::string path() const { return at("playersOwners"); }
};

TEST_F(OwnersFileTest, OwnersTable) {
  struct Case {
    const char* what;
    std::string content;  // "-": no file
    const char* player;
    int code;
    const char* owner_or_reason;
  };
  // The last two cases expect a line to be read as player before its last ':' and owner after it.
  // So "a:b:alice" belongs to a:b, not to a.
  const Case cases[] = {
      {"no file", "-", "p", 60, "Opening file with player's owners failed"},
      {"owner found", "p:alice\nq:bob\n", "q", 0, "bob"},
      {"no line", "p:alice\n", "q", 7, "Player not found in player's owner file"},
      {"a shorter name is not a longer one's prefix", "pp:bob\np:alice\n", "p", 0, "alice"},
      {"the first line of a player holds", "p:alice\np:bob\n", "p", 0, "alice"},
      {"a player name may hold ':'", "a:b:alice\na:bob\n", "a:b", 0, "alice"},
      {"and its prefix is another player", "a:b:alice\na:bob\n", "a", 0, "bob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path().c_str());
    // Each case starts from no file, so nothing left by an earlier case leaks in.
    if (c.content != "-") spit(path(), c.content);
    // load reads the owners into an index and owner_of answers from it. A missing file shows up as
    // 60 from owner_of, since load returns no outcome.
    OwnersIndex index = file().load();
    std::string owner;
    Outcome got = index.owner_of(c.player, owner);
    EXPECT_EQ(got.code, c.code);
    // On success the owner is compared, otherwise the reason.
    EXPECT_EQ(c.code == 0 ? owner : got.reason, c.owner_or_reason);
  }
}

TEST_F(OwnersFileTest, ChangesTable) {
  struct Case {
    const char* what;
    std::string before;  // "-": no file
    std::function<Outcome(OwnersFile&)> op;
    int code;
    const char* reason;
    std::string after;  // "-": no file
  };
  // The factories copy pointers to string literals, which stay valid for the whole run.
  auto add = [](const char* p, const char* o) {
    return [=](OwnersFile& f) { return f.add_entry(p, o); };
  };
  auto rem = [](const char* p) { return [=](OwnersFile& f) { return f.remove_entry(p); }; };
  // Failing additions leave the file byte for byte as it was. Removing an absent player, or
  // removing from an absent file, is not an error and creates nothing.
  const Case cases[] = {
      {"adding creates the file", "-", add("p", "alice"), 0, "", "p:alice\n"},
      {"adding goes to the end", "p:alice\n", add("q", "bob"), 0, "", "p:alice\nq:bob\n"},
      {"adding a second line of a player", "p:alice\n", add("p", "bob"), 57,
       "Player entry exist", "p:alice\n"},
      {"adding keeps a last line without its end apart", "p:alice", add("q", "bob"), 0, "",
       "p:alice\nq:bob\n"},
      {"a line end in a player's name", "p:alice\n", add("q\nr", "bob"), 2,
       "Bad player name: it holds a line end", "p:alice\n"},
      {"a ':' in an owner's name", "p:alice\n", add("q", "b:ob"), 2,
       "Bad user name: it holds ':'", "p:alice\n"},
      {"removing with no file", "-", rem("p"), 0, "", "-"},
      {"removing the middle line", "p:a\nq:b\nr:c\n", rem("q"), 0, "", "p:a\nr:c\n"},
      {"removing only its own line", "pp:a\np:b\n", rem("p"), 0, "", "pp:a\n"},
      {"removing only the first line of a player", "p:a\np:b\n", rem("p"), 0, "", "p:b\n"},
      {"removing a player without a line", "p:a\n", rem("q"), 0, "", "p:a\n"},
      {"removing a name with ':' leaves its prefix alone", "a:b:x\na:y\n", rem("a"), 0, "",
       "a:b:x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path().c_str());
    if (c.before != "-") spit(path(), c.before);
    OwnersFile f = file();
    Outcome got = c.op(f);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.reason, c.reason);
    if (c.after == "-")
      EXPECT_FALSE(exists(path()));
    else
      EXPECT_EQ(slurp(path()), c.after);
    // None of these changes, failing or not, marks the file damaged.
    EXPECT_FALSE(f.damaged());
  }
}

// A file that opens but cannot be read (a directory in its place) is a bad
// file operation (59), told apart from one that cannot be opened (60);
// nothing is written and the file is not marked damaged.
TEST_F(OwnersFileTest, AReadErrorAfterTheOpenIsABadFileOperation) {
  // The directory stays in place for every case: opening it works, reading it fails.
  ASSERT_EQ(::mkdir(path().c_str(), 0700), 0);
  spit(path() + ".bak", "twin\n");
  struct Case {
    const char* what;
    std::function<Outcome(OwnersFile&)> op;
    const char* reason;
  };
  const Case cases[] = {
      {"reading an owner",
       [](OwnersFile& f) {
         std::string owner;
         return f.load().owner_of("p", owner);
       },
       "Bad file operation. Reading player's owner failed"},
      {"adding", [](OwnersFile& f) { return f.add_entry("p", "alice"); },
       "Bad file operation. Adding player cancelled."},
      {"removing", [](OwnersFile& f) { return f.remove_entry("p"); },
       "Bad file operation. Deleting player entry cancelled."},
      {"cleaning up",
       [](OwnersFile& f) { return f.remove_unused([](const std::string&) { return false; }); },
       "Bad file operation. Deleting player entry cancelled."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OwnersFile f = file();
    Outcome got = c.op(f);
    EXPECT_EQ(got.code, 59);
    EXPECT_EQ(got.reason, c.reason);
    EXPECT_FALSE(f.damaged());
    // The twin is untouched, so no case got as far as the backup copy.
    EXPECT_EQ(slurp(path() + ".bak"), "twin\n");
  }
}

TEST_F(OwnersFileTest, CleanUpRemovesEveryStaleLineInOneRewrite) {
  // old1 and old2 name no player the predicate accepts.
  spit(path(), "a:x\nold1:x\nb:y\nold2:y\nc:z\n");
  const std::set<std::string> players = {"a", "b", "c"};
  OwnersFile f = file();
  ASSERT_TRUE(f.remove_unused([&](const std::string& p) { return players.count(p) != 0; }).ok());
  EXPECT_EQ(slurp(path()), "a:x\nb:y\nc:z\n");
  // The twin holds the whole file as it was before the clean-up, consistent with one backup and
  // one rewrite.
  EXPECT_EQ(slurp(path() + ".bak"), "a:x\nold1:x\nb:y\nold2:y\nc:z\n");

  // Nothing stale: the file and its twin stay as they are.
  spit(path() + ".bak", "twin");
  // The twin was overwritten just before, so finding "twin" still there shows no backup was taken.
  ASSERT_TRUE(f.remove_unused([&](const std::string& p) { return players.count(p) != 0; }).ok());
  EXPECT_EQ(slurp(path()), "a:x\nb:y\nc:z\n");
  EXPECT_EQ(slurp(path() + ".bak"), "twin");
}

TEST_F(OwnersFileTest, CleanUpRefusesALineWithoutColon) {
  spit(path(), "a:x\ngarbage\n");
  // The predicate would drop every line, so the unchanged file shows the malformed line stops the
  // clean-up before any write.
  Outcome got = file().remove_unused([](const std::string&) { return false; });
  EXPECT_EQ(got.code, 59);
  EXPECT_EQ(got.reason, "Incorrect content of player file");
  EXPECT_EQ(slurp(path()), "a:x\ngarbage\n");
  ::unlink(path().c_str());
  // Without a file there is nothing to clean, and no file is created.
  EXPECT_TRUE(file().remove_unused([](const std::string&) { return false; }).ok());
  EXPECT_FALSE(exists(path()));
}

}  // namespace
