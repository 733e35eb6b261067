// work_journal_test.cpp -- the journal of remote work: its lines written and
// read back, its open work sorted against a loaded catalogue, and the file
// that holds it.
#include "journal_file.h"
#include "unfinished_work.h"
#include "work_journal.h"

#include "bed.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

Work work(std::uint64_t id, WorkKind what, ServerKind kind, std::string server, std::string file) {
  return Work{id, what, kind, std::move(server), std::move(file)};
}

bool same(const Work& a, const Work& b) {
  return a.id == b.id && a.what == b.what && a.kind == b.kind && a.server == b.server &&
         a.file == b.file;
}

TEST(JournalLines, WhatIsWrittenIsReadBack) {
  const std::vector<Work> pieces = {
      work(1, WorkKind::write, ServerKind::archive, "A1", "m"),
      work(2, WorkKind::deletion, ServerKind::video, "video one", "a b"),
      work(3, WorkKind::deletion, ServerKind::archive, "A\t2", "back\\slash\nand\rends"),
      work(18446744073709551615u, WorkKind::write, ServerKind::video, "V", "last"),
  };
  std::string text;
  for (const Work& w : pieces) text += begun_line(w);
  EXPECT_EQ(begun_line(pieces[0]), "+1\twrite\tAS\tA1\tm\n");
  EXPECT_EQ(begun_line(pieces[2]), "+3\tdelete\tAS\tA\\t2\tback\\\\slash\\nand\\rends\n");
  JournalRead read = read_journal(text);
  ASSERT_EQ(read.open.size(), pieces.size());
  for (std::size_t k = 0; k < pieces.size(); ++k) EXPECT_TRUE(same(read.open[k], pieces[k])) << k;
  EXPECT_EQ(read.last_id, 18446744073709551615u);
  EXPECT_TRUE(read.notes.empty());

  text += ended_line(2) + ended_line(1) + ended_line(99);  // an end of nothing changes nothing
  read = read_journal(text);
  ASSERT_EQ(read.open.size(), 2u);
  EXPECT_TRUE(same(read.open[0], pieces[2]));
  EXPECT_TRUE(same(read.open[1], pieces[3]));
}

TEST(JournalLines, LinesThatAreNotTheJournalsArePassedOver) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t open;
    std::vector<std::string> notes;
  } cases[] = {
      {"cut short by a crash", "+1\twrite\tAS\tA1\tm\n+2\tdelete\tAS\tA1", 1, {}},
      {"an end cut short", "+1\twrite\tAS\tA1\tm\n-1", 1, {}},
      {"an unknown kind of work", "+1\tcopy\tAS\tA1\tm\n", 0, {"1: not a piece of work"}},
      {"an unknown kind of server", "+1\twrite\tXS\tA1\tm\n", 0, {"1: not a piece of work"}},
      {"a field short", "+1\twrite\tAS\tm\n", 0, {"1: not a piece of work"}},
      {"an empty name", "+1\twrite\tAS\tA1\t\n", 0, {"1: not a piece of work"}},
      {"a bad escape", "+1\twrite\tAS\tA1\tm\\x\n", 0, {"1: not a piece of work"}},
      {"id 0", "+0\twrite\tAS\tA1\tm\n", 0, {"1: not a piece of work"}},
      {"no number", "-x\n+1\twrite\tAS\tA1\tm\n", 1, {"1: not the end of a piece of work"}},
      {"neither", "\n?\n", 0, {"1: an empty line", "2: neither a beginning nor an end"}},
  };
  for (const auto& c : cases) {
    const JournalRead read = read_journal(c.text);
    EXPECT_EQ(read.open.size(), c.open) << c.what;
    EXPECT_EQ(read.notes, c.notes) << c.what;
  }
}

// Servers as the loader leaves them: bound or not, valid or not.
std::unique_ptr<StorageServer> server(ServerKind kind, const std::string& name, bool gateway,
                                      int status = server_status::idle) {
  auto s = std::make_unique<StorageServer>();
  s->kind = kind;
  s->name = name;
  s->status = status;
  static int dummy;  // any non-null gateway will do: nothing calls it
  if (gateway) s->gateway = std::shared_ptr<Gateway>(reinterpret_cast<Gateway*>(&dummy), [](Gateway*) {});
  return s;
}

TEST(EarlierWork, WhatTheLoadedCatalogueListsIsItsOwn) {
  ServerRegistry reg;
  reg.archives.push_back(server(ServerKind::archive, "A1", true));
  reg.archives.push_back(server(ServerKind::archive, "A2", true, server_status::invalid));
  reg.videos.push_back(server(ServerKind::video, "V1", false));
  reg.videos.push_back(server(ServerKind::video, "V2", true, server_status::invalid));
  reg.archives[0]->add_file(std::make_unique<StoredFile>("listed"));
  const std::vector<Work> open = {
      work(1, WorkKind::write, ServerKind::archive, "A1", "listed"),   // saved after it ended well
      work(2, WorkKind::write, ServerKind::archive, "A1", "partial"),  // owed
      work(3, WorkKind::deletion, ServerKind::archive, "A1", "partial"),  // the same name: once
      work(4, WorkKind::deletion, ServerKind::archive, "A2", "x"),     // invalid: later
      work(5, WorkKind::deletion, ServerKind::video, "V1", "y"),       // no gateway: later
      work(6, WorkKind::deletion, ServerKind::video, "V2", "z"),       // a video server is asked
      work(7, WorkKind::deletion, ServerKind::video, "A1", "w"),       // no such video server
      work(8, WorkKind::deletion, ServerKind::archive, "A3", "v"),
  };
  const EarlierWork sorted = sort_earlier_work(open, reg);
  ASSERT_EQ(sorted.owed.size(), 2u);
  EXPECT_TRUE(same(sorted.owed[0], open[1]));
  EXPECT_TRUE(same(sorted.owed[1], open[5]));
  ASSERT_EQ(sorted.kept.size(), 2u);
  EXPECT_TRUE(same(sorted.kept[0], open[3]));
  EXPECT_TRUE(same(sorted.kept[1], open[4]));
  EXPECT_EQ(sorted.notes,
            (std::vector<std::string>{
                "Forgetting w on A1, left unfinished by an earlier run: no such server is registered",
                "Forgetting v on A3, left unfinished by an earlier run: no such server is registered"}));
}

TEST(JournalFile, KeepsTheOpenWorkAcrossSyncsAndRewrites) {
  const std::string path = bed::make_temp_dir("journal") + "/filegate_save.conf.journal";
  JournalFile journal(path, 200);  // small: rewritten often
  JournalRead read;
  ASSERT_TRUE(journal.read_open(read));
  EXPECT_TRUE(read.open.empty()) << "no file yet";
  ASSERT_TRUE(journal.start_with({work(7, WorkKind::deletion, ServerKind::archive, "A1", "old")}));
  for (std::uint64_t id = 10; id < 60; ++id) {
    journal.begun(work(id, WorkKind::write, ServerKind::video, "V1", "f" + std::to_string(id)));
    ASSERT_TRUE(journal.sync());
    if (id % 10 != 0) journal.ended(id);
  }
  ASSERT_TRUE(journal.sync());
  ASSERT_TRUE(journal.read_open(read));
  std::vector<std::string> open;
  for (const Work& w : read.open) open.push_back(w.file);
  EXPECT_EQ(open, (std::vector<std::string>{"old", "f10", "f20", "f30", "f40", "f50"}));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_LT(st.st_size, 400) << "rewritten with the open work alone";

  // What was noted and not synced is not on disk; the next start sees the
  // beginnings synced so far.
  journal.begun(work(70, WorkKind::write, ServerKind::video, "V1", "unsynced"));
  ASSERT_TRUE(journal.read_open(read));
  EXPECT_EQ(read.open.size(), 6u);
}

TEST(StopLimit, WholeSecondsUpToAnHour) {
  struct Case {
    const char* text;
    long seconds;  // -1: refused
  } cases[] = {{"0", 0},   {"10", 10}, {"3600", 3600}, {"3601", -1}, {"-1", -1},
               {"+5", -1}, {" 5", -1}, {"5s", -1},     {"", -1},     {"99999999999999999999", -1}};
  for (const auto& c : cases) {
    std::string warning;
    const auto limit = read_seconds(kStopLimit, c.text, warning);
    EXPECT_EQ(warning.empty() ? limit.count() : -1, c.seconds) << c.text;
    if (!warning.empty()) {
      EXPECT_EQ(limit.count(), 10) << c.text;
      EXPECT_EQ(warning, std::string("KORU_STOP_LIMIT ") + c.text +
                             " is no number of seconds 0-3600: using 10");
    }
  }
}

}  // namespace
