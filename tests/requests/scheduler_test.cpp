// scheduler_test.cpp -- the scheduler's cycle and lock expiry in process,
// with an injected clock, fake copies and fake bandwidths: a request's life
// at its boundaries, records that change while a pass has let go of the
// lock, and locks that expire.
#include "sched_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST_F(Sched, ARequestsLifeAtItsBoundaries) {
  StorageServer* v = video("vfs1", 1000);
  movie* m = film("harbour", 100);
  const std::int64_t play = now + 3600;
  request(m, play);

  scheduler.cycle();  // placed and downloading
  EXPECT_EQ(store.downloads, std::vector<std::string>{"harbour@vfs1"});
  Request* r = cat.requests.find(1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->system_chosen, v);
  EXPECT_EQ(r->fixed, 0);
  EXPECT_TRUE(events.take().empty());  // a choice is saved with the next change

  const CopyId copy = copy_on(store, *m, *v);
  ASSERT_NE(copy, 0u);
  now = play - 300;  // not yet earlier than the lock moment
  scheduler.cycle();
  EXPECT_FALSE(store.copies[copy].status & copy_bits::locked);
  now = play - 299;  // uploading still: the copy counts as present
  scheduler.cycle();
  EXPECT_TRUE(store.copies[copy].status & copy_bits::locked);
  EXPECT_EQ(store.copies[copy].lock_time, now);
  EXPECT_TRUE(cat.locked_movies.contains(m));
  EXPECT_EQ(events.take(), (std::vector<std::string>{"locked harbour 1", "save"}));
  scheduler.cycle();  // locked once only
  EXPECT_TRUE(events.take().empty());

  now = play + 600;  // the time-out ends, the request stays
  scheduler.cycle();
  ASSERT_TRUE(cat.requests.find(1));
  EXPECT_GT(store.copies[copy].priority, 0.0f);
  now = play + 601;
  scheduler.cycle();
  EXPECT_TRUE(cat.requests.empty());
  EXPECT_EQ(store.copies[copy].priority, 0.0f);
  EXPECT_EQ(events.take(), (std::vector<std::string>{"end harbour",
                                                     "comment harbour: Request outdated.",
                                                     "save"}));
  EXPECT_EQ(cat.requests.lowest_free_id(), 1);
}

TEST_F(Sched, AMovieDeletedAndAServerUnregisteredWhileThePassLetGo) {
  video("first", 1000);  // empty: would be taken at once
  StorageServer* second = video("second", 1000);
  movie* gone = film("gone", 10);
  movie* stays = film("stays", 10);
  store.add(stays, second, 1);  // second is not empty
  store.sizes[stays] = 10 * sched::kMegabyte;
  request(gone, now + 3600);
  request(stays, now + 3600);

  store.while_unlocked = [&] {
    EXPECT_FALSE(lock.held_by_me());
    LockHold hold(lock);
    remove_movie(gone);
    cat.retired.push_back(cat.servers.take(ServerKind::video, "first"));
  };
  scheduler.cycle();
  EXPECT_EQ(cat.requests.find(1), nullptr);
  EXPECT_EQ(events.take(),
            (std::vector<std::string>{"end gone",
                                      "comment gone: Movie associated to request disappeared.",
                                      "save"}));
  Request* r = cat.requests.find(2);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->system_chosen, second);  // holds it: "first" is no longer a target
  EXPECT_TRUE(store.downloads.empty());
}

TEST_F(Sched, ARequestCancelledAndItsIdReusedMeanwhileWaitsForTheNextCycle) {
  video("vfs1", 1000);
  movie* a = film("a", 10);
  movie* b = film("b", 10);
  request(a, now + 3600);
  store.while_unlocked = [&] {
    LockHold hold(lock);
    cat.requests.remove(cat.requests.find(1));
    request(b, now + 3600);  // id 1 again, a new request
  };
  scheduler.cycle();
  ASSERT_TRUE(cat.requests.find(1));
  EXPECT_EQ(cat.requests.find(1)->associated_movie, b);
  EXPECT_EQ(cat.requests.find(1)->system_chosen, nullptr);  // not in this pass
  EXPECT_TRUE(store.downloads.empty());
  scheduler.cycle();
  EXPECT_EQ(store.downloads, std::vector<std::string>{"b@vfs1"});
}

TEST_F(Sched, PlacementFailuresLeaveTheRequestForTheNextCycle) {
  StorageServer* small = video("small", 50);
  StorageServer* other = video("other", 1000);
  movie* big = film("big", 30);
  movie* old = film("old", 40);
  store.add(old, small, 40 * sched::kMegabyte, 0.5f);  // too high a priority to give way
  store.recalc_capacity(*small);
  // The fixed server cannot make room; the other server's query fails.
  request(big, now + 3600, small);
  movie* free_choice = film("free", 20);
  store.add(free_choice, other, 1);
  store.bandwidths["other"] = {false, 0, 0};
  request(free_choice, now + 3600);
  scheduler.cycle();
  EXPECT_TRUE(store.downloads.empty());
  EXPECT_TRUE(store.evicted.empty());
  EXPECT_EQ(cat.requests.find(2)->system_chosen, nullptr);
  EXPECT_EQ(other->status, server_status::invalid);
  EXPECT_EQ(cat.requests.size(), 2u);

  // Once the old copy's priority is low enough it gives way on the fixed
  // server; without an archive copy the download does not start.
  store.archive = false;
  for (auto& [id, c] : store.copies) c.priority = 0;
  cat.requests.find(1)->priority.base = 0.5f;
  scheduler.cycle();
  EXPECT_EQ(store.evicted.size(), 1u);
  EXPECT_EQ(small->current_capacity, 50);
  EXPECT_TRUE(store.downloads.empty());
}

// Only a choice weighs the video servers' figures: a pass whose only
// placement is a request for a named server asks none of them, so figures
// that would fail mark nothing, and the request is downloaded there, cycle
// after cycle the same.
TEST_F(Sched, APassWithOnlyANamedServerAsksNoServerForItsFigures) {
  StorageServer* named = video("vfs1", 1000);
  StorageServer* other = video("vfs2", 1000);
  store.bandwidths["vfs1"] = store.bandwidths["vfs2"] = {false, 0, 0};
  request(film("harbour", 100), now + 3600, named);
  scheduler.cycle();
  EXPECT_TRUE(store.status_asked.empty());
  EXPECT_EQ(named->status, server_status::idle);
  EXPECT_EQ(other->status, server_status::idle);
  EXPECT_EQ(store.downloads, std::vector<std::string>{"harbour@vfs1"});
  scheduler.cycle();  // present now
  EXPECT_TRUE(store.status_asked.empty());

  // A request that chooses asks every usable server, and a failed query
  // marks it invalid, as before.
  request(film("pier", 10), now + 3600);
  scheduler.cycle();
  EXPECT_EQ(store.status_asked, (std::vector<std::string>{"vfs1", "vfs2"}));
  EXPECT_EQ(named->status, server_status::invalid);
  EXPECT_EQ(other->status, server_status::invalid);
}

TEST_F(Sched, ExpiryReleasesBothLockedCopiesOfOneMovie) {
  config.maximum_lock_time = 60;
  StorageServer* a = video("a", 1000);
  StorageServer* b = video("b", 1000);
  movie* m = film("m", 10);
  movie* other = film("other", 10);
  const CopyId ca = store.add(m, a, 1), cb = store.add(m, b, 1), co = store.add(other, a, 1);
  store.lock(ca, now);
  store.lock(cb, now + 10);
  store.lock(co, now);
  cat.locked_movies.move_to_end(m);
  cat.locked_movies.move_to_end(other);

  now += 60;  // not longer than the maximum yet
  expiry.pass();
  EXPECT_TRUE(events.take().empty());
  now += 1;
  expiry.pass();  // the first copy of m, and other's
  EXPECT_FALSE(store.copies[ca].status & copy_bits::locked);
  EXPECT_TRUE(store.copies[cb].status & copy_bits::locked);
  EXPECT_FALSE(store.copies[co].status & copy_bits::locked);
  EXPECT_TRUE(cat.locked_movies.contains(m));  // its other copy is still locked
  EXPECT_FALSE(cat.locked_movies.contains(other));
  EXPECT_EQ(events.take(),
            (std::vector<std::string>{"locked m 0", "save", "locked other 0", "save"}));
  now += 10;
  expiry.pass();
  EXPECT_FALSE(store.copies[cb].status & copy_bits::locked);
  EXPECT_TRUE(cat.locked_movies.list().empty());
  EXPECT_EQ(events.take(), (std::vector<std::string>{"locked m 0", "save"}));

  store.lock(ca, now);
  cat.locked_movies.move_to_end(m);
  remove_movie(m);  // a deleted movie is not met again
  now += 1000;
  expiry.pass();
  EXPECT_TRUE(events.take().empty());
}

TEST_F(Sched, PrioritiesOfOnePassRaiseTheSharedCopy) {
  StorageServer* v = video("vfs1", 1000);
  movie* m = film("m", 10);
  const CopyId c = store.add(m, v, 1, 0.9f);
  // Linear weights 0.2 and 0.5 over a base of 0.1: either order of the two
  // requests ends at the higher one, the copy's old priority reset first.
  config.tw_function = LINEAR;
  for (bool high_first : {false, true}) {
    cat.requests = RequestQueue();
    Request* first = request(m, high_first ? now + 1000 : now + 800);
    Request* second = request(m, high_first ? now + 800 : now + 1000);
    Request* hi = high_first ? first : second;
    Request* lo = high_first ? second : first;
    lo->request_time = now - 200;
    hi->request_time = now - 1000;
    lo->priority.base = hi->priority.base = 0.1f;
    lo->system_chosen = hi->system_chosen = v;
    scheduler.cycle();
    EXPECT_FLOAT_EQ(lo->priority.value, 0.2f);
    EXPECT_FLOAT_EQ(hi->priority.value, 0.5f);
    EXPECT_FLOAT_EQ(store.copies[c].priority, 0.5f) << high_first;
  }
  // A chosen server without the copy: the update fails, the choice goes.
  store.copies.erase(c);
  Request* r = cat.requests.find(1);
  r->priority.value = 0.25f;
  EXPECT_EQ(scheduler.update_priority(*r, now), -1);
  EXPECT_EQ(r->priority.value, 0.25f);
  scheduler.cycle();
  EXPECT_EQ(cat.requests.find(1)->system_chosen, nullptr);
}

// Clients requesting, cancelling, removing movies and locking while both
// loops run: nothing is used after it is gone (run under ThreadSanitizer
// and AddressSanitizer with the suite).
TEST_F(Sched, ClientsAndBothLoopsAtOnce) {
  config.maximum_lock_time = 5;
  config.request_timeout = 20;
  std::vector<StorageServer*> servers = {video("a", 2000), video("b", 2000)};
  std::atomic<bool> done{false};
  std::thread loops([&] {
    while (!done) {
      scheduler.cycle();
      expiry.pass();
      now += 3;
    }
  });
  std::thread clients([&] {
    for (int i = 0; i < 300; ++i) {
      LockHold hold(lock);
      movie* m = film("m" + std::to_string(i), 10);
      request(m, now + 10 + i % 7);
      if (i % 3 == 0) cat.requests.remove(cat.requests.find(cat.requests.list().front()->id));
      for (CopyId id : store.video_copies(*m))
        if (store.lock(id, now)) cat.locked_movies.move_to_end(m);
      if (i % 4 == 1) {
        movie* old = cat.root->movies().front().get();
        for (CopyId id : store.video_copies(*old)) store.evict(id);
        remove_movie(old);
      }
    }
  });
  clients.join();
  while (true) {  // let the loops run the queue dry
    {
      LockHold hold(lock);
      if (cat.requests.empty()) break;
    }
    std::this_thread::yield();
  }
  done = true;
  loops.join();
  EXPECT_TRUE(cat.requests.empty());
}

}  // namespace
