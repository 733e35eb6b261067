// movie_test.cpp -- movies with plain values: their rules, their
// description records and their place in the save file.
#include "attribute_records.h"
#include "movie.h"
#include "movie_records.h"
#include "record_ends.h"
#include "sample_movie.h"
#include "save_frame.h"
#include "stored_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace std::string_literals;

namespace {

MovieDescription harbour_description() {
  return sample_movie("harbour", "test clip", 99614720, "192.0.2.10", 5000);
}

// A new movie is abstract, owned by 0, with no rights and weight 0. Only user 0 may set the owner,
// and only the owner (5 here) may set the rights. set_admin_weight returns the weight it replaces:
// 0, then 0.5.
TEST(Movie, NewEntryAndItsAccessRules) {
  movie m("harbour");
  EXPECT_EQ(m.get_status(), movie_status::abstract);
  EXPECT_EQ(m.get_owner_id(), 0);
  EXPECT_EQ(m.get_access_rights(), 0);
  EXPECT_EQ(m.get_admin_weight(), 0.0f);
  EXPECT_EQ(m.set_owner_id(5, 0), 0);
  EXPECT_EQ(m.set_owner_id(5, 5), 13);  // even its owner may not give it away
  EXPECT_EQ(m.set_access_rights(3, 5), 0);
  EXPECT_EQ(m.set_access_rights(1, 4), 13);
  EXPECT_EQ(m.get_access_rights(), 3);
  EXPECT_EQ(m.set_admin_weight(0.5f), 0.0f);
  EXPECT_EQ(m.set_admin_weight(0.25f), 0.5f);
}

// movie_status_of folds the copies' statuses into one movie status. No copies gives abstract.
// Archive copies alone add archive, and a busy archive copy adds busy too. An invalid video copy
// counts for nothing, though its locked companion still locks. Uploading gives creating, and busy,
// locked and creating combine as bits.
TEST(Movie, StatusFromItsCopies) {
  constexpr int ready = 0, busy = 1, uploading = 2, locked = 4, invalid = 8;
  struct Case {
    std::vector<int> video, archive;
    int status;
  } cases[] = {
      {{}, {}, movie_status::abstract},
      {{}, {ready}, movie_status::archive},
      {{}, {busy}, movie_status::archive | movie_status::busy},
      {{invalid}, {}, movie_status::abstract},
      {{invalid, locked}, {}, movie_status::locked},
      {{ready}, {ready}, movie_status::idle},
      {{uploading}, {}, movie_status::creating},
      {{busy | locked}, {uploading}, movie_status::busy | movie_status::locked | movie_status::creating},
      {{}, {invalid}, movie_status::archive},  // 48 is not "abstract alone"
  };
  // On failure only the number of copies in each list is printed, not their statuses.
  for (const auto& c : cases)
    EXPECT_EQ(movie_status_of(c.video, c.archive), c.status)
        << c.video.size() << " video, " << c.archive.size() << " archive";
}

// The operations on the bare status word, from each status a movie can
// have: only idle locks, only locked alone unlocks, toggling swaps the two.
TEST(Movie, StatusWordLocks) {
  struct Copy {
    int status;
    int readers;
  };
  struct Case {
    const char* what;
    std::vector<Copy> copies;  // on video servers; none: the new, abstract movie
    int status;
    int lock, unlock;   // the two results
    int toggled;        // the status after toggle_lock
  } cases[] = {
      {"abstract", {}, movie_status::abstract, -1, -1, movie_status::abstract},
      {"idle", {{copy_status::ready, 0}}, movie_status::idle, 0, -1, movie_status::locked},
      {"locked", {{copy_status::locked, 0}}, movie_status::locked, -1, 0, movie_status::idle},
      {"busy", {{copy_status::ready, 1}}, movie_status::busy, -1, -1, movie_status::busy},
      {"locked and busy", {{copy_status::locked, 1}}, movie_status::locked | movie_status::busy,
       -1, -1, movie_status::locked | movie_status::busy},
  };
  // The movie is rebuilt by made before each operation, so lock, unlock and toggle each start from
  // the case's status. files keeps every StoredFile alive for the movies' pointers and grows
  // across rebuilds.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<StoredFile>> files;
    auto made = [&] {
      auto m = std::make_unique<movie>("harbour");
      for (const Copy& copy : c.copies) {
        files.push_back(std::make_unique<StoredFile>("harbour"));
        files.back()->status = copy.status;
        files.back()->readers = copy.readers;
        m->add_to_file_list(files.back().get());
      }
      // Without copies the status stays as constructed, abstract. With copies it is derived from
      // them: one ready copy with one reader gives busy.
      if (!c.copies.empty()) m->calculate_movie_status();
      return m;
    };
    auto m = made();
    ASSERT_EQ(m->get_status(), c.status);
    // is_locked returns the whole status word as a short, not a flag.
    EXPECT_EQ(m->is_locked(), static_cast<short>(c.status));
    EXPECT_EQ(m->lock_movie(), c.lock);
    // When lock_movie returns -1, the status is left as it was.
    EXPECT_EQ(m->get_status(), c.lock == 0 ? movie_status::locked : c.status);
    m = made();
    EXPECT_EQ(m->unlock_movie(), c.unlock);
    EXPECT_EQ(m->get_status(), c.unlock == 0 ? movie_status::idle : c.status);
    m = made();
    // Toggling twice restores the status; for abstract and busy movies neither toggle changes
    // anything.
    m->toggle_lock();
    EXPECT_EQ(m->get_status(), c.toggled);
    m->toggle_lock();
    EXPECT_EQ(m->get_status(), c.status) << "toggled back";
  }
}

// Both values go by the first stream's playsize in units of 1048576 bytes, rounded down. 1048575
// bytes gives 0, 3000000000 gives 2861 (2861.02), and 5<<32 gives exactly 20480. A size with no
// count reports -1 and 0 megabytes, as does a description with no streams.
TEST(Movie, LengthsFromTheFirstStream) {
  struct Case {
    StreamSize size;
    float reported;
    std::int64_t megabytes;
  } cases[] = {
      {StreamSize{}, -1, 0},
      {StreamSize::of_bytes(3 * 1048576LL), 3, 3},
      {StreamSize::of_bytes(1048575), 0, 0},
      {StreamSize::of_bytes(3000000000LL), 2861, 2861},
      {StreamSize::of_bytes(5LL << 32), 20480, 20480},
  };
  for (const auto& c : cases) {
    MovieDescription d = harbour_description();
    d.streams[0].playsize = c.size;
    EXPECT_EQ(reported_length(d), c.reported) << c.size.bytes();
    EXPECT_EQ(first_stream_megabytes(d), c.megabytes) << c.size.bytes();
  }
  MovieDescription none = harbour_description();
  none.streams.clear();
  EXPECT_EQ(reported_length(none), -1);
  EXPECT_EQ(first_stream_megabytes(none), 0);
}

// description_problem flags text that could not be written as one record line: a line end, a
// leading space or tab, or a lone "}" as stream info. Empty info, a "}" after other text, and no
// streams at all pass.
TEST(Movie, DescriptionsThatCannotBeSavedAreNamed) {
  struct Case {
    void (*change)(MovieDescription&);
    bool good;
  } cases[] = {
      {[](MovieDescription&) {}, true},
      {[](MovieDescription& d) { d.streams.clear(); }, true},
      {[](MovieDescription& d) { d.info = ""; }, true},
      {[](MovieDescription& d) { d.info = "a}"; }, true},
      {[](MovieDescription& d) { d.format = "MP\nEG"; }, false},
      {[](MovieDescription& d) { d.info = "\rx"; }, false},
      {[](MovieDescription& d) { d.info = " lead"; }, false},
      {[](MovieDescription& d) { d.streams[0].info = "}"; }, false},
      {[](MovieDescription& d) { d.streams[0].spare_text = "\tx"; }, false},
      {[](MovieDescription& d) { d.streams[0].source_ip = "1.2.3.4\n"; }, false},
  };
  // k numbers the cases for the failure message, since a change is a function pointer that cannot
  // be printed.
  int k = 0;
  for (const auto& c : cases) {
    MovieDescription d = harbour_description();
    c.change(d);
    EXPECT_EQ(!description_problem(d), c.good) << "case " << k;
    ++k;
  }
}

// A description written at the depth it has in a movie record.
std::string written_deep(const MovieDescription& d) {
  // The three Deeper guards put the description at its depth inside a movie record, where its
  // lines start with four tabs, as in kHarbour below.
  SaveBuffer out;
  SaveWriter w(out);
  SaveWriter::Deeper a(w), b(w), c(w);
  write_description(w, d);
  return out.str();
}

// The first stream holds 3000000000 bytes, past 2^31, and is written "0  -1294967296": high word 0
// and the low word printed signed (3000000000 − 4294967296). The second stream has empty info and
// no size, which is written "-1  -1".
TEST(DescriptionRecord, ByteForByteAndBack) {
  MovieDescription d = harbour_description();
  StreamDescription second = d.streams[0];
  second.info = "";
  second.playsize = StreamSize{};
  second.playsize.constant = 7;
  d.streams.push_back(second);
  d.streams[0].playsize = StreamSize::of_bytes(3000000000LL);
  const std::string text = written_deep(d);
  EXPECT_EQ(text,
            "\t\t\t\tharbour\n\t\t\t\tMPEG1\n\t\t\t\ttest clip\n\t\t\t\t{ bitstreams\n"
            "\t\t\t\t\tmain\n\t\t\t\t\t1\n\t\t\t\t\t1500000\n\t\t\t\t\tnone\n\t\t\t\t\t0\n"
            "\t\t\t\t\t0  -1294967296\n\t\t\t\t\t192.0.2.10\n\t\t\t\t\t5000\n\n"
            "\t\t\t\t\t\n\t\t\t\t\t1\n\t\t\t\t\t1500000\n\t\t\t\t\tnone\n\t\t\t\t\t0\n"
            "\t\t\t\t\t-1  -1\n\t\t\t\t\t192.0.2.10\n\t\t\t\t\t5000\n\n"
            "\t\t\t\t}\n");
  // back starts with five streams; reading leaves exactly the two written.
  SaveReader r(text);
  MovieDescription back;
  back.streams.resize(5);  // reading replaces whatever was there
  ASSERT_TRUE(read_description(r, back)) << r.error();
  ASSERT_EQ(back.streams.size(), 2u);
  EXPECT_EQ(back.streams[0].playsize.bytes(), 3000000000LL);
  EXPECT_EQ(back.streams[0].spare_text, "none");
  EXPECT_EQ(back.streams[1].info, "");
  EXPECT_FALSE(back.streams[1].playsize.count);
  EXPECT_EQ(back.streams[1].playsize.constant, 3);  // whatever constant it held
  // The expected description takes the constant that was read back, so the rest compares whole and
  // writing it again gives the same text.
  second.playsize.constant = 3;
  d.streams[1] = second;
  EXPECT_EQ(back, d);
  EXPECT_EQ(written_deep(back), text);
}

TEST(DescriptionRecord, FaultsNameTheirLine) {
  const std::string good = written_deep(harbour_description());
  struct Case {
    std::string from, to, error;
  } cases[] = {
      {"0  99614720", "0 99614720 1", "10: expected a size \"HIGH  LOW\", found \"0 99614720 1\""},
      {"0  99614720", "0  4294967296", "10: expected a size"},
      {"0  99614720", "099614720", "10: expected a size"},
      {"\t5000\n", "\t65536\n", "12: expected stream source port"},
      {"1500000", "-1", "7: expected stream rate"},
      {"\t1\n", "\t40000\n", "6: expected stream speed"},
      {"\t\t\t\t}\n", "", "14: expected stream info, found end of file"},
  };
  for (const auto& c : cases) {
    std::string text = good;
    const auto at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    SaveReader r(text);
    MovieDescription back;
    EXPECT_FALSE(read_description(r, back)) << c.to;
    // Only the start of the message is compared, so what follows it, such as the text found, may
    // vary.
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error);
  }
}


// The worked example of the save file: one video server, one archive
// server, /films/harbour with one request and a copy on each server.
const char* const kHarbour =
    "vfs server configuration file\n"
    "{ registered VFS\n"
    "\tvfs1\n\tgateways.vfs1\n\t8000\n\t7905\n\n"
    "}\n"
    "{ registered AS\n"
    "\ttape1\n\tgateways.tape1\n\n"
    "}\n"
    "{ root directory\n"
    "\troot\n\t0\n\t1\n"
    "\t{ directories\n"
    "\t\tfilms\n\t\t3\n\t\t3\n"
    "\t\t{ directories\n\t\t}\n"
    "\t\t{ movies\n"
    "\t\t\tharbour\n\t\t\t3\n\t\t\t1\n\t\t\t0.25\n\t\t\t0\n"
    "\t\t\t\tharbour\n\t\t\t\tMPEG1\n\t\t\t\ttest clip\n"
    "\t\t\t\t{ bitstreams\n"
    "\t\t\t\t\tmain\n\t\t\t\t\t1\n\t\t\t\t\t1500000\n\t\t\t\t\tnone\n\t\t\t\t\t0\n"
    "\t\t\t\t\t0  99614720\n\t\t\t\t\t192.0.2.10\n\t\t\t\t\t5000\n\n"
    "\t\t\t\t}\n"
    "\t\t\t{ registration_list\n"
    "\t\t\t\t1\n\t\t\t\t3120000000\n\t\t\t\t3120003600\n\t\t\t\t3\n\t\t\t\tvfs1\n"
    "\t\t\t\t0\n\t\t\t\t0.25\n\t\t\t\t0.5\n\t\t\t\t0\n\n\n"
    "\t\t\t}\n"
    "\t\t\t{ file_list\n"
    "\t\t\t\tharbour\n\t\t\t\t95\n\t\t\t\t0.25\n\t\t\t\t0\n\t\t\t\t0\n\t\t\t\t-1\n\t\t\t\t0\n"
    "\t\t\t\tvfs1\n\n"
    "\t\t\t}\n"
    "\t\t\t{ archive_list\n"
    "\t\t\t\tharbour\n\t\t\t\t95\n\t\t\t\t0.25\n\t\t\t\t0\n\t\t\t\t0\n\t\t\t\t-1\n\t\t\t\t0\n"
    "\t\t\t\ttape1\n\n"
    "\t\t\t}\n\n"
    "\t\t}\n\n"
    "\t}\n"
    "\t{ movies\n"
    "\t}\n"
    "}\n"
    "end of vfs server configuration file\n";

// The text is loaded into cat, expecting a complete load, and the catalogue is returned saved
// again so the caller can compare it byte for byte; cat stays filled for further checks.
std::string loaded_and_saved(const std::string& text, Catalogue& cat) {
  std::istringstream in(text);
  const LoadResult r = load_state(in, cat);
  EXPECT_TRUE(r.complete) << r.error;
  return format_state(cat);
}

// After the byte-for-byte round trip, the loaded objects are checked. Harbour's 95 MB comes from
// its first stream, and the video copy points at the registered vfs1, has no lock time and lists
// harbour alone. vfs1's current capacity is the 7905 of its record, and with one ready copy the
// movie works out idle.
TEST(SaveFile, WorkedExampleLoadsAndSavesByteForByte) {
  Catalogue cat;
  EXPECT_EQ(loaded_and_saved(kHarbour, cat), kHarbour);
  directory* films = cat.root->get_subdir("films", 0);
  ASSERT_NE(films, nullptr);
  movie* m = films->get_movie("harbour");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->get_owner_id(), 3);
  EXPECT_EQ(m->get_admin_weight(), 0.25f);
  ASSERT_NE(m->get_description(), nullptr);
  EXPECT_EQ(reported_length(*m->get_description()), 95.0f);
  ASSERT_EQ(m->get_file_list().size(), 1u);
  ASSERT_EQ(m->get_archive_list().size(), 1u);
  const StoredFile* v = m->get_file_list()[0];
  EXPECT_EQ(v->server, cat.servers.find(ServerKind::video, "vfs1"));
  EXPECT_EQ(v->length, 95);
  EXPECT_FALSE(v->lock_time);
  EXPECT_EQ(v->movies, std::vector<movie*>{m});
  EXPECT_EQ(m->get_archive_list()[0]->server, cat.servers.find(ServerKind::archive, "tape1"));
  EXPECT_EQ(cat.servers.find(ServerKind::video, "vfs1")->current_capacity, 7905);
  ASSERT_EQ(cat.requests.of_movie(m).size(), 1u);
  EXPECT_EQ(m->calculate_movie_status(), movie_status::idle);
}

// The worked example with one line of its harbour movie changed.
std::string harbour_with(const std::string& from, const std::string& to) {
  // When the line is not found, the EXPECT fails and the text stays whole, so the test goes on
  // with the unchanged example.
  std::string text = kHarbour;
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(SaveFile, CopiesAtLoad) {
  const std::string vfs_copy = "\t\t\t\t0\n\t\t\t\t0\n\t\t\t\t-1\n\t\t\t\t0\n\t\t\t\tvfs1\n";
  const std::string tape_copy = "\t\t\t\t0\n\t\t\t\t0\n\t\t\t\t-1\n\t\t\t\t0\n\t\t\t\ttape1\n";
  {
    // A locked copy on a video server loads ready (with its lock time); on
    // an archive server it stays locked. The saved movie status goes.
    Catalogue cat;
    // The video copy's first field becomes 4 and it gets a lock time; the archive copy also gets
    // 4, and the movie's field after its weight 0.25 becomes 4.
    std::string text = harbour_with(vfs_copy, "\t\t\t\t4\n\t\t\t\t0\n\t\t\t\t3120000000\n\t\t\t\t0\n\t\t\t\tvfs1\n");
    text.replace(text.find(tape_copy), tape_copy.size(),
                 "\t\t\t\t4\n\t\t\t\t0\n\t\t\t\t-1\n\t\t\t\t0\n\t\t\t\ttape1\n");
    const std::string status = "\t\t\t0.25\n\t\t\t0\n";
    text.replace(text.find(status), status.size(), "\t\t\t0.25\n\t\t\t4\n");
    std::istringstream in(text);
    ASSERT_TRUE(load_state(in, cat).complete);
    movie* m = cat.root->get_subdir("films", 0)->get_movie("harbour");
    EXPECT_EQ(m->get_status(), movie_status::idle);
    EXPECT_EQ(m->get_file_list()[0]->status, copy_status::ready);
    // The loaded lock time is the saved 3120000000 less 2177452800.
    EXPECT_EQ(*m->get_file_list()[0]->lock_time, 3120000000LL - 2177452800LL);
    EXPECT_EQ(m->get_archive_list()[0]->status, copy_status::locked);
  }
  {
    // Saved while uploading, or on a server that is not registered: dropped.
    Catalogue cat;
    // The video copy gets status 2, and the archive copy is moved to tape9, which no record
    // registers.
    std::string text = harbour_with(vfs_copy, "\t\t\t\t2\n\t\t\t\t0\n\t\t\t\t-1\n\t\t\t\t0\n\t\t\t\tvfs1\n");
    text.replace(text.find(tape_copy), tape_copy.size(),
                 "\t\t\t\t0\n\t\t\t\t0\n\t\t\t\t-1\n\t\t\t\t0\n\t\t\t\ttape9\n");
    // loaded_and_saved expects a complete load, so dropping these copies is not a load fault.
    loaded_and_saved(text, cat);
    movie* m = cat.root->get_subdir("films", 0)->get_movie("harbour");
    EXPECT_TRUE(m->get_file_list().empty());
    EXPECT_TRUE(m->get_archive_list().empty());
    // The dropped video copy is gone from vfs1's own list too, not only from the movie's.
    EXPECT_TRUE(cat.servers.find(ServerKind::video, "vfs1")->files.empty());
  }
  {
    // A copy field that is no number stops the load at its line.
    Catalogue cat;
    std::istringstream in(harbour_with(vfs_copy, "\t\t\t\t0\n\t\t\t\t0\n\t\t\t\tnever\n\t\t\t\t0\n\t\t\t\tvfs1\n"));
    const LoadResult r = load_state(in, cat);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.error, "63: expected lock time, found \"never\"");
  }
}

TEST(SaveFile, ACopyReadWithoutItsMovieTakesItsLengthAndWeight) {
  // Saved with length 7 and priority 0.1 each; the movie weighs 0.25 and its
  // first stream holds 95 MB.
  const std::string vfs_copy = "\t\t\t\tharbour\n\t\t\t\t95\n\t\t\t\t0.25\n\t\t\t\t0\n\t\t\t\t0\n\t\t\t\t-1\n\t\t\t\t0\n\t\t\t\tvfs1\n";
  const std::string tape_copy = "\t\t\t\tharbour\n\t\t\t\t95\n\t\t\t\t0.25\n\t\t\t\t0\n\t\t\t\t0\n\t\t\t\t-1\n\t\t\t\t0\n\t\t\t\ttape1\n";
  std::string text = harbour_with(vfs_copy, "\t\t\t\tharbour\n\t\t\t\t7\n\t\t\t\t0.1\n\t\t\t\t0\n\t\t\t\t0\n\t\t\t\t-1\n\t\t\t\t0\n\t\t\t\tvfs1\n");
  text.replace(text.find(tape_copy), tape_copy.size(),
               "\t\t\t\tharbour\n\t\t\t\t7\n\t\t\t\t0.1\n\t\t\t\t0\n\t\t\t\t0\n\t\t\t\t-1\n\t\t\t\t0\n\t\t\t\ttape1\n");
  Catalogue cat;
  std::istringstream in(text);
  ASSERT_TRUE(load_state(in, cat).complete);
  const movie* m = cat.root->get_subdir("films", 0)->get_movie("harbour");
  // at(0) throws rather than reading past an empty list if a copy was dropped.
  const StoredFile* video = m->get_file_list().at(0);
  const StoredFile* archive = m->get_archive_list().at(0);
  // The video server's room was counted with the saved length: it stays.
  EXPECT_EQ(video->length, 7);
  EXPECT_EQ(archive->length, 95);
  EXPECT_EQ(video->priority, 0.25f);
  EXPECT_EQ(archive->priority, 0.25f);
}

TEST(SaveFile, SharedCopiesStayOneRecordAcrossARestart) {
  Catalogue cat;
  loaded_and_saved(kHarbour, cat);
  directory* films = cat.root->get_subdir("films", 0);
  movie* m = films->get_movie("harbour");
  // copy_entry gives harbour2 the same stored copies, so the video copy is counted twice and lists
  // both movies.
  auto copy = m->copy_entry();
  copy->set_movie_name("harbour2");
  ASSERT_EQ(films->insert_movie(copy, 0), 0);
  StoredFile* v = m->get_file_list()[0];
  EXPECT_EQ(v->refs, 2);
  EXPECT_EQ(v->movies.size(), 2u);
  // A raised weight raises the video copies when written, not the archive ones.
  m->set_admin_weight(0.5f);
  const std::string text = format_state(cat);
  EXPECT_EQ(v->priority, 0.5f);
  EXPECT_EQ(m->get_archive_list()[0]->priority, 0.25f);

  Catalogue back;
  // At load the archive copy rises to its movies' highest weight too.
  std::string raised = text;
  const std::string archive_copy = "{ archive_list\n\t\t\t\tharbour\n\t\t\t\t95\n\t\t\t\t0.25\n";
  // Every archive_list opening with priority 0.25 is rewritten, one for each movie that lists the
  // shared archive copy.
  for (std::size_t at; (at = raised.find(archive_copy)) != std::string::npos;)
    raised.replace(at, archive_copy.size(), "{ archive_list\n\t\t\t\tharbour\n\t\t\t\t95\n\t\t\t\t0.5\n");
  EXPECT_NE(raised, text);
  // The rise happens at load: loading the saved text and saving again gives the raised text.
  EXPECT_EQ(loaded_and_saved(text, back), raised);
  const StorageServer* vfs1 = back.servers.find(ServerKind::video, "vfs1");
  const StorageServer* tape1 = back.servers.find(ServerKind::archive, "tape1");
  // After the reload each server still holds one shared record, counted twice, not one record per
  // movie.
  ASSERT_EQ(vfs1->files.size(), 1u);
  ASSERT_EQ(tape1->files.size(), 1u);
  EXPECT_EQ(vfs1->files[0]->refs, 2);
  EXPECT_EQ(tape1->files[0]->refs, 2);
  EXPECT_EQ(vfs1->files[0]->movies.size(), 2u);
}

// The worked example with a second movie /films/pier after harbour (its
// request 2, the same two stored copies, so shared) and an empty /docs
// after /films.
std::string two_movies() {
  std::string text = kHarbour;
  const std::string movie_start = "\t\t\tharbour\n\t\t\t3\n";
  const std::size_t from = text.find(movie_start);
  // This marker ends films' movie list and films' own record, so pier is cut from harbour's start
  // up to there and inserted after harbour.
  const std::size_t to = text.find("\t\t}\n\n\t}\n");
  std::string pier = text.substr(from, to - from);
  pier.replace(0, movie_start.size(), "\t\t\tpier\n\t\t\t3\n");
  const std::string request = "\t\t\t\t1\n\t\t\t\t3120000000\n";
  pier.replace(pier.find(request), request.size(), "\t\t\t\t2\n\t\t\t\t3120000000\n");
  text.insert(to, pier);
  // docs is inserted before the root's own, empty movie list, making it the root's second
  // directory.
  const std::string tail = "\t}\n\t{ movies\n\t}\n}\n";
  text.insert(text.find(tail),
              "\t\tdocs\n\t\t0\n\t\t1\n\t\t{ directories\n\t\t}\n\t\t{ movies\n\t\t}\n\n");
  return text;
}

// two_movies() with the first `from` after the first `after` that follows
// `start` changed to `to`.
std::string damaged(const std::string& start, const std::string& after, const std::string& from,
                    const std::string& to) {
  std::string text = two_movies();
  // Each find continues from the last position, so the change lands inside the wanted record; an
  // empty `after` matches where the previous find stopped.
  std::size_t at = text.find(start);
  at = text.find(after, at);
  at = text.find(from, at);
  EXPECT_NE(at, std::string::npos) << start << " / " << after << " / " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// What a loaded state holds, in one line per part: each directory's movies,
// the queue (id and movie), each server's records (name, references, the
// movies that list it).
std::string held(const Catalogue& cat) {
  std::string out;
  // walk descends depth first and lists only subdirectories, never the root itself, so a catalogue
  // with no directories gives just the queue and server lines.
  std::function<void(const directory&, const std::string&)> walk =
      [&](const directory& d, const std::string& path) {
        for (const auto& sub : d.subdirs()) {
          const std::string p = path + "/" + sub->get_name();
          out += p + ":";
          for (const auto& m : sub->movies()) out += " " + m->get_movie_name();
          out += "\n";
          walk(*sub, p);
        }
      };
  walk(*cat.root, "");
  out += "queue:";
  for (const auto& r : cat.requests.list())
    out += " " + std::to_string(r->id) + "=" + request_movie_name(*r);
  out += "\n";
  for (ServerKind kind : {ServerKind::video, ServerKind::archive})
    for (const auto& s : cat.servers.list(kind)) {
      out += s->name + ":";
      for (const auto& f : s->files) {
        out += " " + f->name + " x" + std::to_string(f->refs) + " [";
        for (const movie* m : f->movies) out += " " + m->get_movie_name();
        out += " ]";
      }
      out += "\n";
    }
  return out;
}

// What the server does with a loaded state that reaches a freed movie if
// anything does: unregister every server, list every request, save again.
void unregister_list_and_save(Catalogue& cat) {
  for (ServerKind kind : {ServerKind::video, ServerKind::archive})
    while (!cat.servers.list(kind).empty()) {
      // Each server is taken by name and its copies are detached, then it is kept in cat.retired
      // rather than freed.
      auto s = cat.servers.take(kind, cat.servers.list(kind).front()->name);
      detach_all_files(*s);
      cat.retired.push_back(std::move(s));
    }
  for (const auto& r : cat.requests.list()) {
    if (r->associated_movie) {
      EXPECT_FALSE(r->associated_movie->get_movie_name().empty());
    }
    EXPECT_FALSE(request_movie_name(*r).empty());
  }
  // The state is saved and loaded again into a fresh catalogue, which has to load completely.
  Catalogue back;
  std::istringstream in(format_state(cat));
  EXPECT_TRUE(load_state(in, back).complete);
}

// Each case damages one field of two_movies. The load stops there with an error naming the field
// and drops the partly read record whole. Damage anywhere in pier leaves harbour alone: pier's
// request leaves the queue and its share of each copy goes, so each copy is counted once. A blank
// directory name drops docs but keeps films. Bad capacity in vfs1, read before any directory,
// leaves only an empty queue.
TEST(SaveFile, ARecordDroppedAtADamageLeavesNothingBehind) {
  const std::string whole =
      "/films: harbour pier\n/docs:\nqueue: 1=harbour 2=pier\n"
      "vfs1: harbour x2 [ harbour pier ]\ntape1: harbour x2 [ harbour pier ]\n";
  const std::string harbour_only =
      "/films: harbour\nqueue: 1=harbour\n"
      "vfs1: harbour x1 [ harbour ]\ntape1: harbour x1 [ harbour ]\n";
  const std::string pier = "\t\t\tpier\n";
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // the end of the message, after its line number
    std::string held;
  } cases[] = {
      {"the whole file", two_movies(), "", whole},
      {"pier's video copy, after its request", damaged(pier, "{ file_list", "\t-1\n", "\tnever\n"),
       "expected lock time, found \"never\"", harbour_only},
      {"pier's archive copy, after its video copy joined harbour's record",
       damaged(pier, "{ archive_list", "\t95\n", "\t9x5\n"), "expected file length, found \"9x5\"",
       harbour_only},
      {"pier cut off in its archive list",
       two_movies().substr(0, two_movies().find("\t\t\t\ttape1\n", two_movies().find(pier))),
       "expected file server, found end of file", harbour_only},
      {"pier's owner with a NUL byte", damaged(pier, pier, "\t3\n", "\t3\0junk\n"s),
       "expected movie owner, found \"3\\x00junk\"", harbour_only},
      {"pier's request id with a NUL byte", damaged(pier, "{ registration_list", "\t2\n", "\t2\0\n"s),
       "expected request id, found \"2\\x00\"", harbour_only},
      {"pier's copy quality with a NUL byte",
       damaged(pier, "{ archive_list", "\t-1\n\t\t\t\t0\n", "\t-1\n\t\t\t\t0\0\n"s),
       "expected file quality, found \"0\\x00\"", harbour_only},
      {"a blank directory name", damaged("\t\tdocs\n", "", "docs", ""),
       "expected directory name, found \"\"",
       "/films: harbour pier\nqueue: 1=harbour 2=pier\n"
       "vfs1: harbour x2 [ harbour pier ]\ntape1: harbour x2 [ harbour pier ]\n"},
      {"a capacity with a NUL byte", damaged("\tvfs1\n", "", "\t8000\n", "\t8000\0\n"s),
       "expected total capacity, found \"8000\\x00\"", "queue:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Catalogue cat;
    std::istringstream in(c.text);
    const LoadResult r = load_state(in, cat);
    EXPECT_EQ(r.complete, c.error.empty());
    if (!c.error.empty()) {
      // The line number is skipped by comparing from two characters past the first colon.
      EXPECT_EQ(r.error.substr(r.error.find(':') + 2), c.error) << r.error;
    }
    EXPECT_EQ(held(cat), c.held);
    unregister_list_and_save(cat);
  }
}

// harbour's video copy listed twice loads once, with a note, and is counted once. After
// unregistering, harbour's file list is empty, so no second entry was left behind.
TEST(SaveFile, AMovieListingOneCopyTwiceListsItOnce) {
  const std::string copy =
      "\t\t\t\tharbour\n\t\t\t\t95\n\t\t\t\t0.25\n\t\t\t\t0\n\t\t\t\t0\n\t\t\t\t-1\n\t\t\t\t0\n"
      "\t\t\t\tvfs1\n\n";
  Catalogue cat;
  std::istringstream in(harbour_with(copy, copy + copy));
  const LoadResult r = load_state(in, cat);
  ASSERT_TRUE(r.complete) << r.error;
  EXPECT_EQ(r.notes, std::vector<std::string>{"Movie harbour lists harbour on vfs1 twice: listed once"});
  EXPECT_EQ(held(cat),
            "/films: harbour\nqueue: 1=harbour\n"
            "vfs1: harbour x1 [ harbour ]\ntape1: harbour x1 [ harbour ]\n");
  unregister_list_and_save(cat);
  EXPECT_TRUE(cat.root->get_subdir("films", 0)->get_movie("harbour")->get_file_list().empty());
}

}  // namespace
