// record_store_test.cpp -- the scheduler and lock expiry over the server's
// own stored-copy records: an eviction ends the record (its file deleted
// once the lock is let go), a lock in force stays, and expiry ends it.
#include "clock.h"
#include "deletion_queue.h"
#include "fake_store.h"
#include "gateway_binding.h"
#include "lock_expiry.h"
#include "scheduler.h"
#include "scheduler_records.h"
#include "stored_file.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordStore, EvictionAndExpiryOverTheRecords) {
  ServerState st(ServerPaths{});
  Catalogue& cat = st.catalogue;
  std::vector<std::string> deleted;
  cat.deletions.set_remover([&](const Deletion& d) {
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
  auto film = [&](const std::string& name, std::int64_t mb) {
    movie* m = cat.root->adopt_movie(std::make_unique<movie>(name));
    MovieDescription d;
    d.streams.resize(1);
    d.streams[0].playsize = StreamSize::of_bytes(mb * sched::kMegabyte);
    m->set_description(d);
    return m;
  };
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

  RecordStore store(st);
  Recorder events;
  Scheduler scheduler(st.lock, cat, st.config, store, events);
  scheduler.cycle();  // room made; no archive copy to download from
  ASSERT_EQ(v->files.size(), 1u);
  EXPECT_EQ(v->files.front().get(), lock_held);
  EXPECT_TRUE(old->get_file_list().empty());
  EXPECT_EQ(v->current_capacity, 70);
  EXPECT_EQ(deleted, std::vector<std::string>{"vfs1 old"});
  EXPECT_EQ(cat.deletions.size(), 0u);

  cat.locked_movies.move_to_end(pinned);
  st.config.maximum_lock_time = 5;
  LockExpiry expiry(st.lock, cat, st.config, store, events);
  expiry.pass();
  EXPECT_FALSE(lock_held->is_locked());
  EXPECT_TRUE(cat.locked_movies.list().empty());
  EXPECT_EQ(events.take(), (std::vector<std::string>{"locked pinned 0", "save"}));
  server_clock::set_for_tests(nullptr);
}

}  // namespace
