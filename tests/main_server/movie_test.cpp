// movie_test.cpp -- movies with plain values: their rules, their
// description records and their place in the save file.
#include "attribute_records.h"
#include "movie.h"
#include "movie_records.h"

#include <gtest/gtest.h>

namespace {

MovieDescription harbour_description() {
  MovieDescription d;
  d.name = "harbour";
  d.format = "MPEG1";
  d.info = "test clip";
  StreamDescription b;
  b.info = "main";
  b.speed = 1;
  b.rate = 1500000;
  b.spare_text = "none";
  b.playsize = StreamSize::of_bytes(99614720);
  b.source_ip = "192.0.2.10";
  b.source_port = 5000;
  d.streams.push_back(b);
  return d;
}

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
  for (const auto& c : cases)
    EXPECT_EQ(movie_status_of(c.video, c.archive), c.status)
        << c.video.size() << " video, " << c.archive.size() << " archive";
}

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
  std::string out;
  SaveWriter w(out);
  SaveWriter::Deeper a(w), b(w), c(w);
  write_description(w, d);
  return out;
}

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
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error);
  }
}

}  // namespace
