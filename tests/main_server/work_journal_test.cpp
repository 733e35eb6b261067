// work_journal_test.cpp -- the journal of remote work: its lines written and
// read back, its open work sorted against a loaded catalogue, the file that
// holds it, and the settings of the stop and of the deletions' retries.
#include "journal_file.h"
#include "remote_deletion.h"
#include "settings_table.h"
#include "unfinished_work.h"
#include "work_journal.h"

#include "bed.h"
#include "file_checks.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

// Builds a Work from its seven leading fields, with "gate" as the default gateway reference and an
// empty detail; port is not passed, so it keeps Work's own default.
Work work(std::uint64_t id, WorkKind what, ServerKind kind, std::string server, std::string file,
          std::string reference = "gate", std::string detail = "") {
  return Work{id, what, kind, std::move(server), std::move(file), std::move(reference),
              std::move(detail)};
}

// Compares every field, port included, so the loops below can report a mismatch by the index of
// the piece.
bool same(const Work& a, const Work& b) {
  return a.id == b.id && a.what == b.what && a.kind == b.kind && a.server == b.server &&
         a.file == b.file && a.reference == b.reference && a.detail == b.detail &&
         a.port == b.port;
}

// A session handle's 30 bytes, zero and high bytes among them.
std::string handle_bytes() {
  // Starts from kHandleBytes zero bytes and sets three of them, so the handle has embedded zeros,
  // a 0xff and a 0x01; the line format must survive all three.
  std::string h(kHandleBytes, '\0');
  h[0] = 'H';
  h[2] = '\xff';
  h[10] = '\x01';
  return h;
}
// The lowercase two-digit hex of handle_bytes(): 48 for 'H' at byte 0, ff at byte 2, 01 at byte
// 10, zeros elsewhere, 60 digits for 30 bytes. The capitals case below relies on its being
// lowercase.
const char* const kHandleHex = "4800ff000000000000000100000000000000000000000000000000000000";

// The pieces cover names with spaces, tabs, backslashes, newlines and carriage returns, an empty
// gateway, and the largest 64-bit id, so escaping, the short form and id parsing are each checked
// on a round trip.
TEST(JournalLines, WhatIsWrittenIsReadBack) {
  const std::vector<Work> pieces = {
      work(1, WorkKind::write, ServerKind::archive, "A1", "m", "vault1"),
      work(2, WorkKind::deletion, ServerKind::video, "video one", "a b", "tests.video-gate"),
      work(3, WorkKind::deletion, ServerKind::archive, "A\t2", "back\\slash\nand\rends", "v\t2"),
      work(4, WorkKind::deletion, ServerKind::archive, "A3", "x", ""),  // a gateway without a name
      work(18446744073709551615u, WorkKind::write, ServerKind::video, "V", "last"),
  };
  std::string text;
  for (const Work& w : pieces) text += begun_line(w);
  // A beginning is '+' and the id, then tab-separated fields: the kind word, AS or VFS for the
  // server kind, server, file and gateway reference, ending in a newline.
  EXPECT_EQ(begun_line(pieces[0]), "+1\twrite\tAS\tA1\tm\tvault1\n");
  // Tab, backslash, newline and carriage return become \t, \\, \n and \r in every field, so no
  // field can hold a raw separator or break the line.
  EXPECT_EQ(begun_line(pieces[2]), "+3\tdelete\tAS\tA\\t2\tback\\\\slash\\nand\\rends\tv\\t2\n");
  EXPECT_EQ(begun_line(pieces[3]), "+4\tdelete\tAS\tA3\tx\n") << "the earlier form";
  JournalRead read = read_journal(text);
  ASSERT_EQ(read.open.size(), pieces.size());
  for (std::size_t k = 0; k < pieces.size(); ++k) EXPECT_TRUE(same(read.open[k], pieces[k])) << k;
  // last_id is the largest id seen; 2^64-1 shows it is read in full without wrapping.
  EXPECT_EQ(read.last_id, 18446744073709551615u);
  EXPECT_TRUE(read.notes.empty());

  // An end is '-' and the id; ends close their pieces whatever order they come in, and an id that
  // never began leaves no note.
  text += ended_line(2) + ended_line(1) + ended_line(4) + ended_line(99);  // an end of nothing changes nothing
  read = read_journal(text);
  // Only 3 and 5 stay open, still in the order they began.
  ASSERT_EQ(read.open.size(), 2u);
  EXPECT_TRUE(same(read.open[0], pieces[2]));
  EXPECT_TRUE(same(read.open[1], pieces[4]));
}

// A journal that the earlier version wrote: its lines name no gateway.
TEST(JournalLines, TheEarlierFormIsReadWithoutAGateway) {
  const JournalRead read = read_journal(
      "+5\tdelete\tAS\tA1\tm\n+6\twrite\tVFS\tV1\tn\n-5\n+7\tdelete\tVFS\tV1\to\tfilegate\n");
  ASSERT_EQ(read.open.size(), 2u);
  EXPECT_TRUE(same(read.open[0], work(6, WorkKind::write, ServerKind::video, "V1", "n", "")));
  EXPECT_TRUE(same(read.open[1], work(7, WorkKind::deletion, ServerKind::video, "V1", "o", "filegate")));
  EXPECT_EQ(read.last_id, 7u);
  EXPECT_TRUE(read.notes.empty());
}

// What a failed copy left open on its target: a line of its own each, with
// the gateway always, and the handle or the reference after it.
TEST(JournalLines, ClosesAreWrittenAndReadBack) {
  // Kept as detail exactly as given; it has nothing that needs escaping.
  const std::string ior = "IOR:010000002000000049444c3a5646535f70726f78795f636c69656e743a312e30";
  const std::vector<Work> pieces = {
      work(1, WorkKind::end_session, ServerKind::video, "V1", "m", "filegate", handle_bytes()),
      work(2, WorkKind::give_back, ServerKind::video, "V1", "m", "filegate", ior),
      work(3, WorkKind::give_back, ServerKind::archive, "A\t1", "n", "", "ref\twith\\tab"),
  };
  // The handle's raw bytes are written as kHandleHex, after the gateway, so the zero and high
  // bytes never reach the line as they are.
  EXPECT_EQ(begun_line(pieces[0]),
            std::string("+1\tend-session\tVFS\tV1\tm\tfilegate\t") + kHandleHex + "\n");
  EXPECT_EQ(begun_line(pieces[1]), "+2\tgive-back\tVFS\tV1\tm\tfilegate\t" + ior + "\n");
  // The detail is escaped like the other fields: the tab becomes \t and the backslash \\.
  EXPECT_EQ(begun_line(pieces[2]), "+3\tgive-back\tAS\tA\\t1\tn\t\tref\\twith\\\\tab\n")
      << "a gateway without a name still has its field";
  std::string text;
  for (const Work& w : pieces) text += begun_line(w);
  // Beside lines of the current form, which still load.
  text += "+4\tdelete\tVFS\tV1\tm\tfilegate\n+5\twrite\tAS\tA1\to\n";
  const JournalRead read = read_journal(text);
  // The three closes plus the two plain lines appended after them.
  ASSERT_EQ(read.open.size(), 5u);
  for (std::size_t k = 0; k < pieces.size(); ++k) EXPECT_TRUE(same(read.open[k], pieces[k])) << k;
  EXPECT_TRUE(same(read.open[3], work(4, WorkKind::deletion, ServerKind::video, "V1", "m", "filegate")));
  EXPECT_TRUE(same(read.open[4], work(5, WorkKind::write, ServerKind::archive, "A1", "o", "")));
  EXPECT_TRUE(read.notes.empty());

  const std::string hex = kHandleHex;
  // The handle must be exactly 60 lowercase hex digits (58 or 62 are refused), a session needs a
  // video server, a give-back a non-empty reference, and a removal may not carry a seventh field.
  struct Bad {
    const char* what;
    std::string line;
  } bad[] = {
      {"no handle", "+1\tend-session\tVFS\tV1\tm\tfilegate\n"},
      {"a handle short", "+1\tend-session\tVFS\tV1\tm\tg\t" + hex.substr(2) + "\n"},
      {"a handle long", "+1\tend-session\tVFS\tV1\tm\tg\t" + hex + "00\n"},
      {"a handle not in hex", "+1\tend-session\tVFS\tV1\tm\tg\t" + hex.substr(2) + "zz\n"},
      {"a handle in capitals", "+1\tend-session\tVFS\tV1\tm\tg\t48FF" + hex.substr(4) + "\n"},
      {"a session on an archive", "+1\tend-session\tAS\tA1\tm\tg\t" + hex + "\n"},
      {"an empty reference", "+1\tgive-back\tVFS\tV1\tm\tg\t\n"},
      {"a field too many", "+1\tgive-back\tVFS\tV1\tm\tg\tIOR:00\tx\n"},
      {"a removal with a close's field", "+1\tdelete\tVFS\tV1\tm\tg\tIOR:00\n"},
  };
  for (const auto& b : bad) {
    const JournalRead r = read_journal(b.line);
    EXPECT_TRUE(r.open.empty()) << b.what;
    EXPECT_EQ(r.notes, std::vector<std::string>{"1: not a piece of work"}) << b.what;
  }
}

// A session's data port, where the copy was given one, follows its handle;
// a session line without it (the earlier form) still loads, port unknown.
TEST(JournalLines, SessionsKeepTheirDataPort) {
  // Two ports: 40000 on a target session, and 4294967295, the largest 32-bit value, on a source
  // session.
  Work target = work(1, WorkKind::end_session, ServerKind::video, "V1", "m", "filegate", handle_bytes());
  target.port = 40000;
  Work source = work(2, WorkKind::close_session, ServerKind::video, "V1", "n", "filegate", handle_bytes());
  source.port = 4294967295u;
  // The port goes after the handle as one more tab-separated field, in decimal.
  EXPECT_EQ(begun_line(target),
            std::string("+1\tend-session\tVFS\tV1\tm\tfilegate\t") + kHandleHex + "\t40000\n");
  // The same line with no port field; it must still load, with port 0.
  const std::string earlier = std::string("+3\tend-session\tVFS\tV1\to\tfilegate\t") + kHandleHex + "\n";
  const JournalRead read = read_journal(begun_line(target) + begun_line(source) + earlier);
  ASSERT_EQ(read.open.size(), 3u) << (read.notes.empty() ? "" : read.notes[0]);
  EXPECT_TRUE(same(read.open[0], target));
  EXPECT_TRUE(same(read.open[1], source));
  EXPECT_TRUE(same(read.open[2], work(3, WorkKind::end_session, ServerKind::video, "V1", "o",
                                      "filegate", handle_bytes())));
  EXPECT_EQ(read.open[2].port, 0u);
  // Every port below is refused: 0, a leading zero, a sign, 4294967296 (one past the 32-bit
  // limit), trailing letters, an empty field, a field after the port, and a port on a give-back.
  const std::string head = std::string("+1\tclose-session\tVFS\tV1\tm\tg\t") + kHandleHex + "\t";
  for (const std::string& bad : {head + "0\n", head + "040000\n", head + "-1\n", head + "+1\n",
                                 head + "4294967296\n", head + "12a\n", head + "\n",
                                 head + "1\t2\n",
                                 std::string("+1\tgive-back\tVFS\tV1\tm\tg\tIOR:00\t1\n")}) {
    const JournalRead r = read_journal(bad);
    EXPECT_TRUE(r.open.empty()) << bad;
    EXPECT_EQ(r.notes, std::vector<std::string>{"1: not a piece of work"}) << bad;
  }
}

// What a copy opened on its source, owed on a file that stays: the close
// forms under words of their own; a client object may name no file.
TEST(JournalLines, ClosesOnFilesThatStayAreWrittenAndReadBack) {
  // close-session and close-client are the words for closes owed on a file that stays; the third
  // piece is a client object with an empty file name.
  const std::vector<Work> pieces = {
      work(1, WorkKind::close_session, ServerKind::video, "V1", "m", "filegate", handle_bytes()),
      work(2, WorkKind::close_client, ServerKind::archive, "A1", "m", "vault1", "IOR:00"),
      work(3, WorkKind::close_client, ServerKind::video, "V1", "", "filegate", "IOR:01"),
  };
  EXPECT_EQ(begun_line(pieces[0]),
            std::string("+1\tclose-session\tVFS\tV1\tm\tfilegate\t") + kHandleHex + "\n");
  EXPECT_EQ(begun_line(pieces[1]), "+2\tclose-client\tAS\tA1\tm\tvault1\tIOR:00\n");
  // The empty file still has its field, so the gateway and reference keep their places.
  EXPECT_EQ(begun_line(pieces[2]), "+3\tclose-client\tVFS\tV1\t\tfilegate\tIOR:01\n");
  std::string text;
  for (const Work& w : pieces) text += begun_line(w);
  const JournalRead read = read_journal(text);
  ASSERT_EQ(read.open.size(), pieces.size());
  for (std::size_t k = 0; k < pieces.size(); ++k) EXPECT_TRUE(same(read.open[k], pieces[k])) << k;
  EXPECT_TRUE(read.notes.empty());
  // Refused: a session close on an archive, a session close or end with no file, and a client
  // close with no reference; only close-client may name no file.
  for (const std::string& bad : {"+1\tclose-session\tAS\tA1\tm\tg\t" + std::string(kHandleHex) + "\n",
                                "+1\tclose-session\tVFS\tV1\t\tg\t" + std::string(kHandleHex) + "\n",
                                std::string("+1\tclose-client\tVFS\tV1\tm\tg\n"),
                                std::string("+1\tend-session\tVFS\tV1\t\tg\t") + kHandleHex + "\n"}) {
    const JournalRead r = read_journal(bad);
    EXPECT_TRUE(r.open.empty()) << bad;
    EXPECT_EQ(r.notes, std::vector<std::string>{"1: not a piece of work"}) << bad;
  }
  // Neither close_session nor close_client removes its file; give_back does not keep one, so it
  // travels with a removal.
  EXPECT_FALSE(removes_file(WorkKind::close_session));
  EXPECT_TRUE(keeps_file(WorkKind::close_client));
  EXPECT_FALSE(keeps_file(WorkKind::give_back));
}

// Each case gives the expected number of open pieces and the notes, numbered by line from 1.
TEST(JournalLines, LinesThatAreNotTheJournalsArePassedOver) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t open;
    std::vector<std::string> notes;
  } cases[] = {
      {"cut short by a crash", "+1\twrite\tAS\tA1\tm\tg\n+2\tdelete\tAS\tA1", 1, {}},
      {"an end cut short", "+1\twrite\tAS\tA1\tm\n-1", 1, {}},
      {"an unknown kind of work", "+1\tcopy\tAS\tA1\tm\n", 0, {"1: not a piece of work"}},
      {"an unknown kind of server", "+1\twrite\tXS\tA1\tm\n", 0, {"1: not a piece of work"}},
      {"a field short", "+1\twrite\tAS\tm\n", 0, {"1: not a piece of work"}},
      {"a field too many", "+1\twrite\tAS\tA1\tm\tg\tx\n", 0, {"1: not a piece of work"}},
      {"an empty name", "+1\twrite\tAS\tA1\t\n", 0, {"1: not a piece of work"}},
      {"an empty gateway", "+1\twrite\tAS\tA1\tm\t\n", 0, {"1: not a piece of work"}},
      {"a bad escape", "+1\twrite\tAS\tA1\tm\\x\n", 0, {"1: not a piece of work"}},
      {"a bad escape in the gateway", "+1\twrite\tAS\tA1\tm\tg\\\n", 0, {"1: not a piece of work"}},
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

// Servers as the loader leaves them: bound or not, valid or not, each with
// the gateway name it was saved with.
std::unique_ptr<StorageServer> server(ServerKind kind, const std::string& name, bool gateway,
                                      int status = server_status::idle,
                                      const std::string& reference = "gate") {
  auto s = std::make_unique<StorageServer>();
  s->kind = kind;
  s->name = name;
  s->reference = reference;
  s->status = status;
  static int dummy;  // any non-null gateway will do: nothing calls it
  // The deleter does nothing, so releasing the shared_ptr never frees the static.
  if (gateway) s->gateway = std::shared_ptr<Gateway>(reinterpret_cast<Gateway*>(&dummy), [](Gateway*) {});
  return s;
}

// Sorting against the catalogue: a write of a listed file was finished and is dropped without a
// note; a write and a removal of one unlisted file become one owed piece; invalid archives and
// servers without a gateway keep their work; unknown servers or a changed gateway name forget it,
// with a note.
TEST(EarlierWork, WhatTheLoadedCatalogueListsIsItsOwn) {
  ServerRegistry reg;
  reg.archives.push_back(server(ServerKind::archive, "A1", true));
  reg.archives.push_back(server(ServerKind::archive, "A2", true, server_status::invalid));
  reg.archives.push_back(server(ServerKind::archive, "A4", true, server_status::idle, "vault9"));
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
      work(9, WorkKind::deletion, ServerKind::archive, "A4", "u"),     // A4 is another gateway now
      work(10, WorkKind::deletion, ServerKind::archive, "A4", "t", ""),  // the earlier form: A4's
      work(11, WorkKind::deletion, ServerKind::archive, "A4", "t", "vault9"),  // the same: once
  };
  // The expected order follows the journal's: owed 2, 6, 10, kept 4, 5, then the notes in line
  // order.
  const EarlierWork sorted = sort_earlier_work(open, reg);
  ASSERT_EQ(sorted.owed.size(), 3u);
  EXPECT_TRUE(same(sorted.owed[0], open[1]));
  EXPECT_TRUE(same(sorted.owed[1], open[5]));
  // Piece 10 had no gateway, so it takes A4's current one, vault9, and piece 11 is then the same
  // work and is not repeated.
  EXPECT_TRUE(same(sorted.owed[2],
                   work(10, WorkKind::deletion, ServerKind::archive, "A4", "t", "vault9")))
      << "named by the gateway it stands for";
  ASSERT_EQ(sorted.kept.size(), 2u);
  EXPECT_TRUE(same(sorted.kept[0], open[3]));
  EXPECT_TRUE(same(sorted.kept[1], open[4]));
  // Each note names the file, the server and the reason; for a changed gateway it gives both the
  // current name and the saved one.
  EXPECT_EQ(sorted.notes,
            (std::vector<std::string>{
                "Forgetting w on A1, left unfinished by an earlier run: no such server is registered",
                "Forgetting v on A3, left unfinished by an earlier run: no such server is registered",
                "Forgetting u on A4, left unfinished by an earlier run: A4 now stands for the "
                "gateway vault9, not gate"}));
}

// A close goes where its file's removal goes: carried out before it, kept
// with it for a later start, or let go with it.
TEST(EarlierWork, ClosesFollowTheirFilesRemoval) {
  // V1 can be asked and lists "listed"; V2 has no gateway; V9 is not registered.
  ServerRegistry reg;
  reg.videos.push_back(server(ServerKind::video, "V1", true));
  reg.videos.push_back(server(ServerKind::video, "V2", false));
  reg.videos[0]->add_file(std::make_unique<StoredFile>("listed"));
  const std::string h = handle_bytes();
  // Pieces 1 to 4 all touch m on V1: the write and removal merge into one owed piece, and the two
  // closes go to closes, ahead of it.
  const std::vector<Work> open = {
      work(1, WorkKind::end_session, ServerKind::video, "V1", "m", "gate", h),  // before its removal's line
      work(2, WorkKind::write, ServerKind::video, "V1", "m"),
      work(3, WorkKind::deletion, ServerKind::video, "V1", "m"),
      work(4, WorkKind::give_back, ServerKind::video, "V1", "m", "", "IOR:00"),  // the earlier form's gateway
      work(5, WorkKind::end_session, ServerKind::video, "V2", "k", "gate", h),   // V2 can't be asked
      work(6, WorkKind::deletion, ServerKind::video, "V2", "k"),
      work(7, WorkKind::end_session, ServerKind::video, "V1", "listed", "gate", h),
      work(8, WorkKind::write, ServerKind::video, "V1", "listed"),
      work(9, WorkKind::give_back, ServerKind::video, "V9", "x", "gate", "IOR:00"),
      work(10, WorkKind::deletion, ServerKind::video, "V9", "x"),
      work(11, WorkKind::give_back, ServerKind::video, "V1", "alone", "gate", "IOR:00"),
  };
  // Expected: the end and the give-back of m are carried out before m's removal; V2's removal and
  // end are kept together; listed's write and end go; V9's removal is forgotten with one note;
  // "alone" has no removal, so it is dropped without a note.
  const EarlierWork sorted = sort_earlier_work(open, reg);
  ASSERT_EQ(sorted.owed.size(), 1u);
  EXPECT_TRUE(same(sorted.owed[0], open[1]));
  ASSERT_EQ(sorted.closes.size(), 2u);
  EXPECT_TRUE(same(sorted.closes[0], open[0]));
  // The give-back saved without a gateway takes V1's current one, "gate".
  EXPECT_TRUE(same(sorted.closes[1],
                   work(4, WorkKind::give_back, ServerKind::video, "V1", "m", "gate", "IOR:00")));
  ASSERT_EQ(sorted.kept.size(), 2u);
  // The kept removal comes before its close, though the close began first.
  EXPECT_TRUE(same(sorted.kept[0], open[5]));
  EXPECT_TRUE(same(sorted.kept[1], open[4]));
  EXPECT_EQ(sorted.notes,
            (std::vector<std::string>{
                "Forgetting x on V9, left unfinished by an earlier run: no such server is registered"}));
}

// A close on a file that stays is owed alone, whatever the catalogue lists
// there, on the server it was owed on; none follows a removal.
TEST(EarlierWork, ClosesOnFilesThatStayAreOwedAlone) {
  // V1 lists m and can be asked; V2 has no gateway; V3's gateway is now "other", not the "gate"
  // the pieces were saved with.
  ServerRegistry reg;
  reg.videos.push_back(server(ServerKind::video, "V1", true));
  reg.videos.push_back(server(ServerKind::video, "V2", false));
  reg.videos.push_back(server(ServerKind::video, "V3", true, server_status::idle, "other"));
  reg.videos[0]->add_file(std::make_unique<StoredFile>("m"));
  const std::string h = handle_bytes();
  const std::vector<Work> open = {
      work(1, WorkKind::close_session, ServerKind::video, "V1", "m", "gate", h),  // listed: still owed
      work(2, WorkKind::close_client, ServerKind::video, "V1", "m", "gate", "IOR:00"),
      work(3, WorkKind::deletion, ServerKind::video, "V1", "k"),
      work(4, WorkKind::close_session, ServerKind::video, "V1", "k", "gate", h),  // not the removal's
      work(5, WorkKind::close_session, ServerKind::video, "V2", "m", "gate", h),  // V2 can't be asked
      work(6, WorkKind::close_client, ServerKind::video, "V3", "m", "gate", "IOR:00"),
      work(7, WorkKind::close_client, ServerKind::video, "V9", "", "gate", "IOR:00"),
  };
  // The closes on m stay owed though the catalogue lists m, and the close on k goes to alone, not
  // after k's removal, so closes is empty.
  const EarlierWork sorted = sort_earlier_work(open, reg);
  ASSERT_EQ(sorted.owed.size(), 1u);
  EXPECT_TRUE(same(sorted.owed[0], open[2]));
  EXPECT_TRUE(sorted.closes.empty());
  ASSERT_EQ(sorted.alone.size(), 3u);
  EXPECT_TRUE(same(sorted.alone[0], open[0]));
  EXPECT_TRUE(same(sorted.alone[1], open[1]));
  EXPECT_TRUE(same(sorted.alone[2], open[3]));
  ASSERT_EQ(sorted.kept.size(), 1u);
  EXPECT_TRUE(same(sorted.kept[0], open[4]));
  // With no file, the note names only the server.
  EXPECT_EQ(sorted.notes,
            (std::vector<std::string>{
                "Forgetting the client object a copy opened on m on V3, left unfinished by an "
                "earlier run: V3 now stands for the gateway other, not gate",
                "Forgetting the client object a copy opened on V9, left unfinished by an earlier "
                "run: no such server is registered"}));
}

// With a 200-byte limit the journal is rewritten many times as the loop runs.
TEST(JournalFile, KeepsTheOpenWorkAcrossSyncsAndRewrites) {
  const std::string path = bed::make_temp_dir("journal") + "/filegate_save.conf.journal";
  JournalFile journal(path, 200);  // small: rewritten often
  JournalRead read;
  // Reading a journal whose file does not exist yet succeeds with nothing open.
  ASSERT_TRUE(journal.read_open(read));
  EXPECT_TRUE(read.open.empty()) << "no file yet";
  // start_with puts piece 7 on disk as the open work to carry over.
  ASSERT_TRUE(journal.start_with({work(7, WorkKind::deletion, ServerKind::archive, "A1", "old")}));
  // Ids 10 to 59 each begin and are synced; all but the multiples of 10 then end, leaving f10 to
  // f50 open alongside "old".
  for (std::uint64_t id = 10; id < 60; ++id) {
    journal.begun(work(id, WorkKind::write, ServerKind::video, "V1", "f" + std::to_string(id)));
    ASSERT_TRUE(journal.sync());
    if (id % 10 != 0) journal.ended(id);
  }
  // The ends after the last sync reach the disk only here.
  ASSERT_TRUE(journal.sync());
  ASSERT_TRUE(journal.read_open(read));
  std::vector<std::string> open;
  for (const Work& w : read.open) open.push_back(w.file);
  EXPECT_EQ(open, (std::vector<std::string>{"old", "f10", "f20", "f30", "f40", "f50"}));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Fifty beginnings and their ends would far pass 400 bytes; staying under it shows the rewrites
  // kept only the open lines.
  EXPECT_LT(st.st_size, 400) << "rewritten with the open work alone";

  // What was noted and not synced is not on disk; the next start sees the
  // beginnings synced so far.
  journal.begun(work(70, WorkKind::write, ServerKind::video, "V1", "unsynced"));
  ASSERT_TRUE(journal.read_open(read));
  EXPECT_EQ(read.open.size(), 6u);
}

// The remover a server installs asks its gateway nothing while the line
// that names the work is not on disk: the journal on a full file system,
// then one with room again.
TEST(JournalFile, ADeletionStartsOnlyOnceItsLineIsOnDisk) {
  // Mounting a 64 KiB tmpfs needs privilege; where it fails, the test is skipped rather than
  // failed.
  const std::string dir = bed::make_temp_dir("journal_full");
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string path = dir + "/filegate_save.conf.journal";
  {
    JournalFile journal(path);
    // Empty, so that its next line needs a block of its own.
    ASSERT_TRUE(journal.start_with({}));
    {
      // Filled in 4096-byte blocks until a write fails, so the file system has no room for the
      // journal's next block.
      std::ofstream filler(dir + "/filler", std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), block.size())) {
      }
    }
    const Work w = work(3, WorkKind::deletion, ServerKind::video, "V1", "m", "filegate");
    journal.begun(w);
    int asked = 0;
    std::string on_disk;
    // once_noted first runs the sync; the inner remover runs only when the sync returns true, and
    // it records what the journal file holds at that moment.
    const RemoteWork::Remover remover = once_noted([&] { return journal.sync(); },
                                                   [&](Deletion&) {
                                                     ++asked;
                                                     on_disk = ms::file_of(path);
                                                     return DeletionOutcome::done;
                                                   });
    Deletion d;
    d.kind = ServerKind::video;
    d.server = "V1";
    d.file = "m";
    // Stdout is captured so the test can check the message about the failed write.
    testing::internal::CaptureStdout();
    // The sync fails on the full disk, so the server is not asked and the outcome is not_started.
    const DeletionOutcome full = remover(d);
    const int asked_while_full = asked;
    ::unlink((dir + "/filler").c_str());
    // With the filler gone, the same remover syncs, then asks once.
    const DeletionOutcome with_room = remover(d);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(full, DeletionOutcome::not_started);
    EXPECT_EQ(asked_while_full, 0) << "its server was asked before its line was on disk";
    EXPECT_EQ(with_room, DeletionOutcome::done);
    EXPECT_EQ(asked, 1);
    // The file held just this beginning when the server was asked, since start_with({}) left it
    // empty.
    EXPECT_EQ(on_disk, begun_line(w));
    // The message gives the path and the system's text for the error.
    EXPECT_NE(out.find("Can't write the journal " + path + ": No space left on device"),
              std::string::npos)
        << out;
  }
  ::umount2(dir.c_str(), MNT_DETACH);
}

// The limit is 0 to 3600 seconds, as a plain number or with an s, m or h suffix; "61m" is 3660 and
// refused, and signs, spaces, empty text and a number too large for the type are refused too.
TEST(StopLimit, SecondsUpToAnHour) {
  struct Case {
    const char* text;
    long seconds;  // -1: refused
  } cases[] = {{"0", 0},   {"10", 10}, {"3600", 3600}, {"3601", -1}, {"-1", -1},
               {"+5", -1}, {" 5", -1}, {"5s", 5},      {"", -1},     {"99999999999999999999", -1},
               {"1h", 3600}, {"61m", -1}};
  for (const auto& c : cases) {
    // read_settings looks each name up through this function, and nullptr means unset.
    const SettingsRead read = read_settings([&](const char* name) -> const char* {
      return std::string(name) == "KORU_STOP_LIMIT" ? c.text : nullptr;
    });
    // -1 stands for a refusal in the table, so one comparison checks both the value and whether it
    // was refused.
    EXPECT_EQ(read.refusals.empty() ? read.values.stop_limit.count() : -1, c.seconds) << c.text;
    if (!read.refusals.empty()) {
      EXPECT_EQ(read.refusals, std::vector<std::string>{
                                   std::string("KORU_STOP_LIMIT \"") + c.text +
                                   "\" cannot be read: it takes 0 to 3600 seconds, as whole "
                                   "seconds or a whole number followed by s, m or h (90, 10m, 2h)"});
    }
  }
}

// The pause before retry k is the base doubled k-1 times, capped at 3600 seconds; 1000 gives 1000,
// 2000, then 4000 capped to 3600, and there are none before retry 0 or after the last.
TEST(DeletionRetries, PausesDoubleUpToAnHourAndEndAfterTheLast) {
  using std::chrono::seconds;
  struct Case {
    RetryLimits limits;
    std::vector<long> pauses;  // before retries 1, 2, ...; none after them
  } cases[] = {
      {{0, seconds(30)}, {}},
      {{4, seconds(30)}, {30, 60, 120, 240}},
      {{5, seconds(1000)}, {1000, 2000, 3600, 3600, 3600}},
      {{2, seconds(3600)}, {3600, 3600}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.limits.pause_before(0), std::nullopt);
    std::vector<long> pauses;
    // The loop stops at the first nullopt, so pauses holds exactly the retries allowed.
    for (int k = 1; auto p = c.limits.pause_before(k); ++k)
      pauses.push_back(static_cast<long>(std::chrono::duration_cast<seconds>(*p).count()));
    EXPECT_EQ(pauses, c.pauses) << c.limits.retries << " retries";
  }
}

// Retries take a whole number 0 to 20 with no suffix; the pause takes 1 to 3600 seconds, so 0 is
// refused here, unlike the stop limit.
TEST(DeletionRetries, SettingsReadAsAWholeNumberAndADuration) {
  const std::string retries_refused = "\" cannot be read: it takes a whole number 0 to 20";
  const std::string pause_refused =
      "\" cannot be read: it takes 1 to 3600 seconds, as whole seconds or a whole number "
      "followed by s, m or h (90, 10m, 2h)";
  struct Case {
    const char* retries;
    const char* pause;
    int expected_retries;
    long expected_pause;
    std::vector<std::string> refusals;
  } cases[] = {
      {nullptr, nullptr, 6, 30, {}},
      {"0", "1", 0, 1, {}},
      {"20", "3600", 20, 3600, {}},
      {"20", "1h", 20, 3600, {}},
      {"3", "2m", 3, 120, {}},
      {"21", "0", 6, 30,
       {"KORU_DELETION_RETRIES \"21" + retries_refused,
        "KORU_DELETION_PAUSE \"0" + pause_refused}},
      {"-1", "3601", 6, 30,
       {"KORU_DELETION_RETRIES \"-1" + retries_refused,
        "KORU_DELETION_PAUSE \"3601" + pause_refused}},
      {"", " 5", 6, 30,
       {"KORU_DELETION_RETRIES \"" + retries_refused,
        "KORU_DELETION_PAUSE \" 5" + pause_refused}},
      {"3x", "99999999999999999999", 6, 30,
       {"KORU_DELETION_RETRIES \"3x" + retries_refused,
        "KORU_DELETION_PAUSE \"99999999999999999999" + pause_refused}},
  };
  for (const auto& c : cases) {
    const SettingsRead read = read_settings([&](const char* name) -> const char* {
      const std::string n = name;
      return n == "KORU_DELETION_RETRIES" ? c.retries : n == "KORU_DELETION_PAUSE" ? c.pause : nullptr;
    });
    // Names the case by its two inputs for the failure messages, with "unset" for nullptr.
    const std::string what = std::string(c.retries ? c.retries : "unset") + " / " +
                             (c.pause ? c.pause : "unset");
    EXPECT_EQ(read.values.deletion_retries, c.expected_retries) << what;
    EXPECT_EQ(read.values.deletion_pause.count(), c.expected_pause) << what;
    EXPECT_EQ(read.refusals, c.refusals) << what;
  }
}

}  // namespace
