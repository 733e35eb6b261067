// record_store_test.cpp -- the scheduler and lock expiry over the server's
// own stored-copy records: an eviction ends the record (its file deleted
// once the lock is let go), a lock in force stays, and expiry ends it.
#include "clock.h"
#include "fake_store.h"
#include "gateway_binding.h"
#include "lock_expiry.h"
#include "remote_work.h"
#include "scheduler.h"
#include "scheduler_gateway.h"
#include "scheduler_records.h"
#include "stored_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

// The store over the records, with the gateways' answers made up: every
// server holds every copy asked about, but those named in said answer as
// they say there, and those named silent answer nothing.
class AnsweringStore : public RecordStore {
 public:
  using RecordStore::RecordStore;
  std::set<std::string> silent;
  std::map<std::string, Holding> said;  // by server, or by "file@server"
  std::vector<std::string> asked;  // "file@server", in order
  sched::Bandwidth bandwidth(const std::string& server, const std::shared_ptr<Gateway>&) override {
    return silent.count(server) ? sched::Bandwidth{} : sched::Bandwidth{true, 100, 0};
  }
  std::vector<Holding> holdings(const std::vector<StandIn>& copies) override {
    std::vector<Holding> out;
    for (const StandIn& c : copies) {
      asked.push_back(c.file + "@" + c.server_name);
      auto it = said.find(asked.back());
      if (it == said.end()) it = said.find(c.server_name);
      out.push_back(silent.count(c.server_name) ? Holding::unanswered
                    : it != said.end()          ? it->second
                                                : Holding::holds);
    }
    return out;
  }
};

// A movie of one stream of mb megabytes in the catalogue's root.
movie* adopt_film(Catalogue& cat, const std::string& name, std::int64_t mb) {
  movie* m = cat.root->adopt_movie(std::make_unique<movie>(name));
  MovieDescription d;
  d.streams.resize(1);
  d.streams[0].playsize = StreamSize::of_bytes(mb * sched::kMegabyte);
  m->set_description(d);
  return m;
}

TEST(RecordStore, EvictionAndExpiryOverTheRecords) {
  ServerState st(ServerPaths{});
  Catalogue& cat = st.catalogue;
  std::vector<std::string> deleted;
  cat.remote_work.set_remover([&](const Deletion& d) {
    deleted.push_back(d.server + " " + d.file);
    return DeletionOutcome::done;
  });
  const std::int64_t now = 1000000000;
  server_clock::set_for_tests([now] { return now; });

  auto v_owned = std::make_unique<StorageServer>();
  StorageServer* v = v_owned.get();
  v->kind = ServerKind::video;
  v->name = "vfs1";
  v->status = server_status::idle;
  v->total_capacity = 100;
  v->gateway = std::make_shared<Gateway>();  // the fake remover stands in for its calls
  cat.servers.videos.push_back(std::move(v_owned));
  auto film = [&](const std::string& name, std::int64_t mb) { return adopt_film(cat, name, mb); };
  auto copy = [&](movie* m, std::int32_t mb, float priority) {
    auto f = std::make_unique<StoredFile>(m->get_movie_name());
    f->length = mb;
    f->priority = priority;
    f->movies.push_back(m);
    StoredFile* kept = v->add_file(std::move(f));
    m->add_to_file_list(kept);
    return kept;
  };
  movie* old = film("old", 60);
  movie* pinned = film("pinned", 30);
  copy(old, 60, 0.1f);
  // Its archive copy lets the video copy go.
  auto as = std::make_unique<StorageServer>();
  as->kind = ServerKind::archive;
  as->name = "tape1";
  as->status = server_status::idle;
  auto a = std::make_unique<StoredFile>("old");
  a->movies.push_back(old);
  old->add_to_archive_list(as->add_file(std::move(a)));
  cat.servers.archives.push_back(std::move(as));
  StoredFile* lock_held = copy(pinned, 30, 0.0f);
  lock_held->lock(now - 10);  // in force: it stays
  v->calculate_capacity();

  movie* wanted = film("new", 60);
  auto r = std::make_unique<Request>();
  r->id = 1;
  r->associated_movie = wanted;
  r->request_time = now;
  r->play_time = now + 3600;
  r->system_chosen = v;
  r->fixed = 1;
  r->priority.base = 0.5f;
  cat.requests.append(std::move(r));

  AnsweringStore store(st);
  Recorder events;
  Scheduler scheduler(st.lock, cat, st.config, store, events);
  scheduler.cycle();  // room made; no archive copy to download from
  ASSERT_EQ(v->files.size(), 1u);
  EXPECT_EQ(v->files.front().get(), lock_held);
  EXPECT_TRUE(old->get_file_list().empty());
  EXPECT_EQ(v->current_capacity, 70);
  EXPECT_EQ(deleted, std::vector<std::string>{"vfs1 old"});
  EXPECT_EQ(cat.remote_work.size(), 0u);

  cat.locked_movies.move_to_end(pinned);
  st.config.maximum_lock_time = 5;
  LockExpiry expiry(st.lock, cat, st.config, store, events);
  expiry.pass();
  EXPECT_FALSE(lock_held->is_locked());
  EXPECT_TRUE(cat.locked_movies.list().empty());
  EXPECT_EQ(events.take(), (std::vector<std::string>{"locked pinned 0", "save"}));
  server_clock::set_for_tests(nullptr);
}

// Whether old's copy on vfs1 gives way to a request that needs its room,
// by what else keeps old: only a complete copy on an archive server or on
// another video server, each registered, attached and valid, that its
// server said in the pass that it holds, counts. Only those copies are
// asked about, each once, and a question that fails marks no server. A
// second name made by copying the movie shares its copies: they are one.
TEST(RecordStore, ACopyGivesWayOnlyWhenItsMovieKeepsAnotherCompleteCopy) {
  struct World {
    ServerState st{ServerPaths{}};
    Catalogue& cat = st.catalogue;
    std::vector<std::unique_ptr<StorageServer>> unregistered;
    std::set<std::string> silent;  // the servers whose gateways do not answer
    std::map<std::string, Holding> said;  // what a server says of old
    movie* old = nullptr;
    StorageServer* vfs1 = nullptr;

    StorageServer* server(ServerKind kind, const std::string& name, int status,
                          bool registered = true) {
      auto s = std::make_unique<StorageServer>();
      s->kind = kind;
      s->name = name;
      s->status = status;
      s->total_capacity = s->current_capacity = kind == ServerKind::video ? 100 : 0;
      s->gateway = std::make_shared<Gateway>();  // the fake remover stands in for its calls
      auto& list = registered ? cat.servers.list(kind) : unregistered;
      list.push_back(std::move(s));
      return list.back().get();
    }
    StoredFile* copy(StorageServer* s, int status = copy_status::ready) {
      auto f = std::make_unique<StoredFile>("old");
      f->length = 60;
      f->priority = 0.1f;
      f->status = status;
      f->movies.push_back(old);
      StoredFile* kept = s->add_file(std::move(f));
      if (s->kind == ServerKind::video) {
        old->add_to_file_list(kept);
        s->calculate_capacity();
      } else {
        old->add_to_archive_list(kept);
      }
      return kept;
    }
    void archived(int status = server_status::idle, int copy_status = copy_status::ready,
                  bool registered = true) {
      copy(server(ServerKind::archive, "tape1", status, registered), copy_status);
    }
    void on_video(int status = server_status::idle, int copy_status = copy_status::ready) {
      copy(server(ServerKind::video, "vfs2", status), copy_status);
    }
    // Another name for old, sharing the copies it has now.
    void twin() { cat.root->adopt_subdir(std::make_unique<directory>("b", cat.root.get(), 0, 3))
                      ->adopt_movie(old->copy_entry()); }
  };
  using server_status::idle;
  using server_status::invalid;
  using server_status::not_attached;
  struct Case {
    const char* what;
    std::function<void(World&)> others;
    bool gives_way;
    std::vector<std::string> asked;  // the copies asked about, "file@server"
  };
  const std::vector<std::string> none, tape = {"old@tape1"}, vfs2 = {"old@vfs2"};
  auto says = [](const char* server, Holding h) {
    return [server, h](World& w) { w.said[server] = h; };
  };
  auto both = [](std::function<void(World&)> a, std::function<void(World&)> b) {
    return [a, b](World& w) {
      a(w);
      b(w);
    };
  };
  const auto archived = [](World& w) { w.archived(); };
  const auto on_video = [](World& w) { w.on_video(); };
  const Case cases[] = {
      {"no other copy", [](World&) {}, false, none},
      {"a copy on an archive server", archived, true, tape},
      {"an archive copy still being written",
       [](World& w) { w.archived(idle, copy_status::uploading); }, false, none},
      {"an archive copy marked invalid",
       [](World& w) { w.archived(idle, copy_status::invalid); }, false, none},
      {"on an invalid archive server", [](World& w) { w.archived(invalid); }, false, none},
      {"on an archive server not attached", [](World& w) { w.archived(not_attached); }, false,
       none},
      {"on an archive server no longer registered",
       [](World& w) { w.archived(idle, copy_status::ready, false); }, false, none},
      {"on an archive server whose gateway does not answer",
       [](World& w) {
         w.archived();
         w.silent.insert("tape1");
       },
       false, tape},
      {"on an archive server that holds no such file",
       both(archived, says("tape1", Holding::absent)), false, tape},
      {"on an archive server that holds it at another size",
       both(archived, says("tape1", Holding::other_size)), false, tape},
      {"a copy on another video server", on_video, true, vfs2},
      {"another video copy still being written",
       [](World& w) { w.on_video(idle, copy_status::uploading); }, false, none},
      {"on an invalid video server", [](World& w) { w.on_video(invalid); }, false, none},
      {"on a video server not attached", [](World& w) { w.on_video(not_attached); }, false, none},
      {"on a video server whose gateway does not answer",
       [](World& w) {
         w.on_video();
         w.silent.insert("vfs2");
       },
       false, vfs2},
      {"on a video server that holds no such title",
       both(on_video, says("vfs2", Holding::absent)), false, vfs2},
      {"on a video server that holds it at another size",
       both(on_video, says("vfs2", Holding::other_size)), false, vfs2},
      {"on both, the archive silent", both(both(archived, on_video), [](World& w) {
         w.silent.insert("tape1");
       }),
       true, {"old@tape1", "old@vfs2"}},
      // Whatever the archive says, the second name keeps the copy: not asked.
      {"a second name shares the video copy only",
       [](World& w) {
         w.twin();
         w.archived();
       },
       false, none},
      {"a second name shares the archive copy too",
       [](World& w) {
         w.archived();
         w.twin();
       },
       true, tape},
  };
  const std::int64_t now = 1000000000;
  server_clock::set_for_tests([now] { return now; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    std::vector<std::string> deleted;
    w.cat.remote_work.set_remover([&](const Deletion& d) {
      deleted.push_back(d.server + " " + d.file);
      return DeletionOutcome::done;
    });
    w.vfs1 = w.server(ServerKind::video, "vfs1", idle);
    MovieDescription d;
    d.streams.resize(1);
    d.streams[0].playsize = StreamSize::of_bytes(60 * sched::kMegabyte);
    w.old = w.cat.root->adopt_movie(std::make_unique<movie>("old"));
    w.old->set_description(d);
    StoredFile* old_copy = w.copy(w.vfs1);
    c.others(w);
    movie* wanted = w.cat.root->adopt_movie(std::make_unique<movie>("new"));
    wanted->set_description(d);
    auto r = std::make_unique<Request>();
    r->id = 1;
    r->associated_movie = wanted;
    r->request_time = now;
    r->play_time = now + 3600;
    r->system_chosen = w.vfs1;
    r->fixed = 1;
    r->priority.base = 0.5f;
    w.cat.requests.append(std::move(r));

    AnsweringStore store(w.st);
    store.silent = w.silent;
    store.said = w.said;
    Recorder events;
    Scheduler scheduler(w.st.lock, w.cat, w.st.config, store, events);
    scheduler.cycle();
    EXPECT_EQ(store.asked, c.asked);
    // A question that failed marked nothing.
    for (const auto& s : w.cat.servers.videos) {
      if (w.silent.count(s->name)) {
        EXPECT_EQ(s->status, idle) << s->name;
      }
    }
    if (c.gives_way) {
      EXPECT_TRUE(w.vfs1->files.empty());
      EXPECT_EQ(deleted, std::vector<std::string>{"vfs1 old"});
    } else {
      EXPECT_TRUE(w.vfs1->files.size() == 1 && w.vfs1->files.front().get() == old_copy);
      const auto& listed = w.old->get_file_list();
      EXPECT_EQ(std::count(listed.begin(), listed.end(), old_copy), 1);
      EXPECT_TRUE(deleted.empty());
    }
  }
  server_clock::set_for_tests(nullptr);
}

// A pass asks only about the other copies of the copies it may evict: on a
// server where its requests may not fit as it is, copies below the
// requests' priority less the threshold whose lock is not in force. Not
// about the copies of a server with room for them all, nor of copies that
// may not go.
TEST(RecordStore, OnlyTheOtherCopiesOfThePassesEvictionCandidatesAreAsked) {
  ServerState st(ServerPaths{});
  Catalogue& cat = st.catalogue;
  cat.remote_work.set_remover([](const Deletion&) { return DeletionOutcome::done; });
  const std::int64_t now = 1000000000;
  server_clock::set_for_tests([now] { return now; });
  auto server = [&](ServerKind kind, const std::string& name, std::int64_t mb) {
    auto s = std::make_unique<StorageServer>();
    s->kind = kind;
    s->name = name;
    s->status = server_status::idle;
    s->total_capacity = s->current_capacity = mb;
    s->gateway = std::make_shared<Gateway>();
    auto& list = cat.servers.list(kind);
    list.push_back(std::move(s));
    return list.back().get();
  };
  StorageServer* tape = server(ServerKind::archive, "tape1", 0);
  StorageServer* vfs1 = server(ServerKind::video, "vfs1", 100);
  StorageServer* vfs2 = server(ServerKind::video, "vfs2", 1000);
  auto film = [&](const std::string& name, std::int64_t mb) { return adopt_film(cat, name, mb); };
  // A movie with a copy on v and one on the archive.
  auto stored = [&](const std::string& name, StorageServer* v, std::int32_t mb, float priority) {
    movie* m = film(name, mb);
    auto f = std::make_unique<StoredFile>(name);
    f->length = mb;
    f->priority = priority;
    f->movies.push_back(m);
    StoredFile* kept = v->add_file(std::move(f));
    m->add_to_file_list(kept);
    v->calculate_capacity();
    auto a = std::make_unique<StoredFile>(name);
    a->length = mb;
    a->movies.push_back(m);
    m->add_to_archive_list(tape->add_file(std::move(a)));
    return kept;
  };
  stored("old", vfs1, 60, 0.1f);
  stored("pinned", vfs1, 20, 0.0f)->lock(now - 10);  // in force
  stored("high", vfs1, 10, 0.4f);  // not below 0.5 - 0.2
  stored("spare", vfs2, 10, 0.0f);  // vfs2 has room for both requests
  auto request = [&](long id, movie* m, StorageServer* named) {
    auto r = std::make_unique<Request>();
    r->id = id;
    r->associated_movie = m;
    r->request_time = now;
    r->play_time = now + 3600;
    r->system_chosen = named;
    r->fixed = named ? 1 : 0;
    r->priority.base = 0.5f;
    cat.requests.append(std::move(r));
  };
  request(1, film("new", 60), vfs1);
  request(2, film("other", 10), nullptr);

  AnsweringStore store(st);
  Recorder events;
  Scheduler scheduler(st.lock, cat, st.config, store, events);
  scheduler.cycle();
  EXPECT_EQ(store.asked, std::vector<std::string>{"old@tape1"});
  EXPECT_EQ(vfs1->find_file("old"), nullptr);
  EXPECT_NE(vfs2->find_file("spare"), nullptr);
  server_clock::set_for_tests(nullptr);
}

// A pass asks only where an answer can change its choice: the other copies
// of the copies its walk reaches, in the walk's order, until the room is
// found; a copy whose other copy is refused stays, and the walk goes on to
// the next one. A pass that needs no room asks nothing.
TEST(RecordStore, APassAsksOnlyWhatItsWalkReaches) {
  const struct {
    const char* what;
    std::int64_t capacity;  // of vfs1, MB; its ten copies take 100
    std::map<std::string, Holding> said;
    std::vector<std::string> asked;
    std::vector<std::string> gone;  // the copies evicted
  } cases[] = {
      {"room as it is", 130, {}, {}, {}},
      {"two copies' room", 100, {}, {"c0@tape1", "c1@tape2"}, {"c0", "c1"}},
      {"the first one's archive copy is not there",
       100,
       {{"c0@tape1", Holding::absent}},
       {"c0@tape1", "c1@tape2", "c2@tape1"},
       {"c1", "c2"}},
      {"the second one's archive silent",
       100,
       {{"tape2", Holding::unanswered}},
       {"c0@tape1", "c1@tape2", "c2@tape1"},
       {"c0", "c2"}},
  };
  const std::int64_t now = 1000000000;
  server_clock::set_for_tests([now] { return now; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServerState st(ServerPaths{});
    Catalogue& cat = st.catalogue;
    cat.remote_work.set_remover([](const Deletion&) { return DeletionOutcome::done; });
    auto server = [&](ServerKind kind, const std::string& name, std::int64_t mb) {
      auto s = std::make_unique<StorageServer>();
      s->kind = kind;
      s->name = name;
      s->status = server_status::idle;
      s->total_capacity = s->current_capacity = mb;
      s->gateway = std::make_shared<Gateway>();
      auto& list = cat.servers.list(kind);
      list.push_back(std::move(s));
      return list.back().get();
    };
    StorageServer* tapes[] = {server(ServerKind::archive, "tape1", 0),
                              server(ServerKind::archive, "tape2", 0)};
    StorageServer* vfs1 = server(ServerKind::video, "vfs1", c.capacity);
    for (int i = 0; i < 10; ++i) {
      const std::string name = "c" + std::to_string(i);
      movie* m = adopt_film(cat, name, 10);
      auto f = std::make_unique<StoredFile>(name);
      f->length = 10;
      f->priority = 0.01f * static_cast<float>(i);
      f->movies.push_back(m);
      m->add_to_file_list(vfs1->add_file(std::move(f)));
      auto a = std::make_unique<StoredFile>(name);
      a->length = 10;
      a->movies.push_back(m);
      m->add_to_archive_list(tapes[i % 2]->add_file(std::move(a)));
    }
    vfs1->calculate_capacity();
    auto r = std::make_unique<Request>();
    r->id = 1;
    r->associated_movie = adopt_film(cat, "new", 20);
    r->request_time = now;
    r->play_time = now + 3600;
    r->system_chosen = vfs1;
    r->fixed = 1;
    r->priority.base = 0.5f;
    cat.requests.append(std::move(r));

    AnsweringStore store(st);
    store.said = c.said;
    Recorder events;
    Scheduler scheduler(st.lock, cat, st.config, store, events);
    scheduler.cycle();
    EXPECT_EQ(store.asked, c.asked);
    std::vector<std::string> gone;
    for (int i = 0; i < 10; ++i)
      if (!vfs1->find_file("c" + std::to_string(i))) gone.push_back("c" + std::to_string(i));
    EXPECT_EQ(gone, c.gone);
  }
  server_clock::set_for_tests(nullptr);
}

// A size a server states is the record's where its whole megabytes (rounded
// down, as records take them) are the record's; an archive's file too large
// to state is the record's only for a record of 2 GiB or more.
TEST(Holdings, ASizeIsTheRecordsWhereItsWholeMegabytesAre) {
  using copy_steps::StoredSize;
  constexpr std::int64_t MB = sched::kMegabyte;
  const struct {
    StoredSize size;
    std::int32_t megabytes;
    Holding expected;
  } cases[] = {
      {StoredSize::of(3 * MB), 3, Holding::holds},
      {StoredSize::of(3 * MB + 17), 3, Holding::holds},
      {StoredSize::of(4 * MB - 1), 3, Holding::holds},
      {StoredSize::of(4 * MB), 3, Holding::other_size},
      {StoredSize::of(3 * MB - 1), 3, Holding::other_size},
      {StoredSize::of(0), 0, Holding::holds},
      {StoredSize::of(MB - 1), 0, Holding::holds},
      {StoredSize::of(-1), 0, Holding::other_size},
      {StoredSize::over_limit(), 2048, Holding::holds},
      {StoredSize::over_limit(), 2047, Holding::other_size},
      {StoredSize{}, 3, Holding::unanswered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.bytes) + " bytes, record " + std::to_string(c.megabytes));
    EXPECT_EQ(holding_of(c.size, c.megabytes), c.expected);
  }
}

// The names of an archive's listing as its records name files.
TEST(Holdings, AListingsNamesAreItsLinesLastElements) {
  EXPECT_EQ(listed_names({"m1", "m2\r", "./m3", "dir/sub/m4", "", "\r\n"}),
            (std::unordered_set<std::string>{"m1", "m2", "m3", "m4"}));
}

}  // namespace
