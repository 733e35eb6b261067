// records_test.cpp -- request records in the save file: the bytes of a
// movie's request list, reading them back (chosen servers, missing times,
// taken ids), and requests surviving a whole save and load.
#include "movie.h"
#include "request_records.h"
#include "save_frame.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Creates a video server with the given name and hands it to the registry's list. The returned raw
// pointer stays valid while the registry lives, because moving the unique_ptr into the vector
// keeps the server's address even when the vector reallocates.
StorageServer* add_video(ServerRegistry& reg, const std::string& name) {
  auto s = std::make_unique<StorageServer>();
  s->kind = ServerKind::video;
  s->name = name;
  reg.videos.push_back(std::move(s));
  return reg.videos.back().get();
}

// Builds a request whose two times are given as save-file seconds and converted with
// sched::from_save_seconds, so the expected text shows the same numbers. The requestor is always
// 3, which appears as the fourth field of every record below.
std::unique_ptr<Request> made(long id, movie* m, std::int64_t saved_request,
                              std::int64_t saved_play) {
  auto r = std::make_unique<Request>();
  r->id = id;
  r->associated_movie = m;
  r->request_time = sched::from_save_seconds(saved_request);
  r->play_time = sched::from_save_seconds(saved_play);
  r->requestor_id = 3;
  return r;
}

// The list as a movie at level 3 writes it.
std::string list_text(const RequestQueue& q, const movie& m) {
  SaveBuffer out;
  SaveWriter w(out);
  // Three Deeper guards raise the writer's depth to 3 for the rest of the function, which gives
  // the header three tabs and each field four. The guards are still alive when out.str() is taken.
  SaveWriter::Deeper d1(w), d2(w), d3(w);
  write_registration_list(w, q, m);
  return out.str();
}

// Each request's record is its id, request time, play time, requestor, chosen server name, a 0 and
// the first three priority components, one per line. Two empty lines end the record.
const char* const kHarbourList =
    "\t\t\t{ registration_list\n"
    "\t\t\t\t1\n\t\t\t\t3120000000\n\t\t\t\t3120003600\n\t\t\t\t3\n\t\t\t\tvfs1\n\t\t\t\t0\n"
    "\t\t\t\t0.25\n\t\t\t\t0.5\n\t\t\t\t0\n"
    "\n\n"
    "\t\t\t}\n";

TEST(RequestRecords, TheListOfAMovieByteForByte) {
  ServerRegistry reg;
  StorageServer* vfs1 = add_video(reg, "vfs1");
  movie harbour("harbour");
  RequestQueue q;
  auto r = made(1, &harbour, 3120000000LL, 3120003600LL);
  r->system_chosen = vfs1;
  r->priority = {0.25f, 0.5f, 0, 0.9f};  // the value is not saved
  q.append(std::move(r));
  EXPECT_EQ(list_text(q, harbour), kHarbourList);

  RequestQueue back;
  movie again("harbour");
  std::vector<std::string> notes;
  // Reading into a fresh queue with a second movie of the same name checks two things: the server
  // is found by name in the registry, and the link goes to the movie passed in, not the one the
  // list was written from.
  SaveReader reader{std::string(kHarbourList)};
  ASSERT_TRUE(read_registration_list(reader, back, again, reg, notes));
  ASSERT_EQ(back.size(), 1u);
  const Request& got = *back.list().front();
  EXPECT_EQ(got.system_chosen, vfs1);
  EXPECT_EQ(got.associated_movie, &again);
  EXPECT_EQ(got.priority.value, 0.0f);
  // Writing the read-back list gives the same bytes, so the round trip loses only the unsaved
  // priority value.
  EXPECT_EQ(list_text(back, again), kHarbourList);
  EXPECT_TRUE(notes.empty());
}

// Each record is broken in one way, yet read_registration_list still returns true, keeps three
// requests and adds three notes.
TEST(RequestRecords, ReadingMendsWhatAFileEditedByHandBreaks) {
  ServerRegistry reg;
  add_video(reg, "vfs1");
  auto rec = [](const std::string& id, const std::string& req, const std::string& play,
                const std::string& server) {
    return id + "\n" + req + "\n" + play + "\n3\n" + server + "\n0\n0\n0\n0\n\n\n";
  };
  const std::string text = "{ registration_list\n" +
                           rec("2", "3120000000", "3120003600", "gone") +    // server unknown
                           rec("2", "3120000000", "3120003700", "vfs1") +    // id taken
                           rec("5", "-1", "3120003600", "vfs1") +            // no request time
                           rec("0", "3120000000", "3120003800", "not chosen") +  // bad id
                           "}\n";
  RequestQueue q;
  movie m("m");
  std::vector<std::string> notes;
  SaveReader reader{text};
  ASSERT_TRUE(read_registration_list(reader, q, m, reg, notes));
  std::vector<long> ids;
  for (const auto& r : q.list()) ids.push_back(r->id);
  // The record with the unknown server keeps id 2 and gets no server. The record whose id 2 is
  // taken gets 1, the lowest free id, and keeps vfs1. Only one of the last two records ends up in
  // the queue.
  EXPECT_EQ(ids, (std::vector<long>{2, 1, 3}));
  EXPECT_EQ(q.find(2)->system_chosen, nullptr);
  EXPECT_NE(q.find(1)->system_chosen, nullptr);
  EXPECT_EQ(notes.size(), 3u);

  // A record cut short stops the list; the complete ones stay.
  SaveReader cut{std::string("{ registration_list\n") + rec("1", "1", "2", "x") + "4\n12\n"};
  RequestQueue q2;
  // A record cut off after two fields makes the read return false, but the complete record read
  // before it stays in the queue.
  EXPECT_FALSE(read_registration_list(cut, q2, m, reg, notes));
  EXPECT_EQ(q2.size(), 1u);
}

TEST(RequestRecords, RequestsSurviveASaveAndLoadInTreeOrder) {
  Catalogue cat;
  StorageServer* vfs1 = add_video(cat.servers, "vfs1");
  vfs1->reference = "gateways.vfs1";
  ASSERT_EQ(cat.root->create_subdir("films", 0, 3), 0);
  movie* top = cat.root->adopt_movie(std::make_unique<movie>("top"));
  movie* deep = cat.root->get_subdir("films", 0)->adopt_movie(std::make_unique<movie>("deep"));
  // Queue order: top's request first, deep's later ones (in play-time order).
  cat.requests.append(made(1, top, 3120000000LL, 3120003600LL));
  cat.requests.append(made(2, deep, 3120000000LL, 3120009000LL));
  cat.requests.append(made(3, deep, 3120000000LL, 3120005000LL));
  cat.requests.find(2)->system_chosen = vfs1;
  cat.requests.find(2)->fixed = 1;
  const std::string saved = format_state(cat);

  Catalogue back;
  std::istringstream in(saved);
  const LoadResult result = load_state(in, back);
  ASSERT_TRUE(result.complete) << result.error;
  std::vector<long> ids;
  for (const auto& r : back.requests.list()) ids.push_back(r->id);
  EXPECT_EQ(ids, (std::vector<long>{3, 2, 1}));  // subdirectories first
  EXPECT_EQ(back.requests.find(2)->system_chosen, back.servers.find(ServerKind::video, "vfs1"));
  EXPECT_EQ(back.requests.find(2)->fixed, 1);
  EXPECT_EQ(back.requests.find(1)->associated_movie->get_movie_name(), "top");
  // The original queue held 1, 2, 3 and the loaded one holds 3, 2, 1, yet both give the same text.
  // So the save order follows the directory tree and each movie's list, not the queue.
  EXPECT_EQ(format_state(back), saved);
}

TEST(RequestQueue, EqualPlayTimesStandNewestFirstAndKeepTheirOrderAcrossALoad) {
  const std::int64_t at9 = 3120000000LL, at10 = at9 + 3600, at11 = at10 + 3600, at12 = at11 + 3600,
                     at13 = at12 + 3600;
  Catalogue cat;
  movie* m = cat.root->adopt_movie(std::make_unique<movie>("m"));
  auto ids_of = [](const RequestQueue& q, const movie* of) {
    std::vector<long> out;
    for (const Request* r : q.of_movie(of)) out.push_back(r->id);
    return out;
  };
  // Made in this order: 10:00, 12:00, 11:00, 10:00, 09:00, 13:00, 10:00.
  long id = 0;
  // Every request is made one minute before 09:00, so only the play time and the order of making
  // decide each place.
  for (std::int64_t play : {at10, at12, at11, at10, at9, at13, at10})
    ASSERT_TRUE(cat.requests.append_newest(made(++id, m, at9 - 60, play)));
  // Sorted by play time, newest first among equals: 09:00 is 5; 10:00 holds 7, 4, 1 (made last to
  // first); then 11:00 is 3, 12:00 is 2 and 13:00 is 6.
  const std::vector<long> order = {5, 7, 4, 1, 3, 2, 6};
  EXPECT_EQ(ids_of(cat.requests, m), order);

  // The save file holds the movie's order, and a load keeps it.
  const std::string saved = format_state(cat);
  Catalogue back;
  std::istringstream in(saved);
  ASSERT_TRUE(load_state(in, back).complete);
  // The loaded catalogue has its own movie objects, so the movie is looked up again by name
  // instead of reusing m.
  const movie* again = back.root->get_movie("m");
  EXPECT_EQ(ids_of(back.requests, again), order);
  EXPECT_EQ(format_state(back), saved);

  // A request made after the load goes before the loaded ones of its time.
  ASSERT_TRUE(back.requests.append_newest(made(8, back.root->get_movie("m"), at9, at10)));
  // Request 8 lands before 7, 4 and 1. Loaded requests count as older than any made after the
  // load, and they keep their order among themselves.
  EXPECT_EQ(ids_of(back.requests, again), (std::vector<long>{5, 8, 7, 4, 1, 3, 2, 6}));
}

}  // namespace
