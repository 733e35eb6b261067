// sched_fixture.h -- the scheduler and lock expiry in process over fake
// copies and bandwidths, with a clock of the test's own: video servers,
// movies and requests made in a catalogue of plain values.
#pragma once

#include "clock.h"
#include "fake_store.h"
#include "lock_expiry.h"
#include "scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

struct Sched : ::testing::Test {
  Catalogue cat;
  ServerLock lock;
  Config config;  // lock interval 300, time-out 600, maximum lock time 1800
  FakeStore store;
  Recorder events;
  Scheduler scheduler{lock, cat, config, store, events};
  LockExpiry expiry{lock, cat, config, store, events};
  std::atomic<std::int64_t> now{1000000000};

  void SetUp() override {
    server_clock::set_for_tests([this] { return now.load(); });
  }
  void TearDown() override { server_clock::set_for_tests(nullptr); }

  StorageServer* video(const std::string& name, std::int64_t megabytes) {
    auto s = std::make_unique<StorageServer>();
    s->kind = ServerKind::video;
    s->name = name;
    s->status = server_status::idle;
    s->total_capacity = s->current_capacity = megabytes;
    cat.servers.videos.push_back(std::move(s));
    return cat.servers.videos.back().get();
  }
  movie* film(const std::string& name, std::int64_t megabytes) {
    movie* m = cat.root->adopt_movie(std::make_unique<movie>(name));
    store.sizes[m] = megabytes * sched::kMegabyte;
    return m;
  }
  Request* request(movie* m, std::int64_t play, StorageServer* fixed_on = nullptr) {
    auto r = std::make_unique<Request>();
    r->id = cat.requests.lowest_free_id();
    r->associated_movie = m;
    r->movie_name = m->get_movie_name();
    r->request_time = now;
    r->play_time = play;
    r->requestor_id = 3;
    r->system_chosen = fixed_on;
    r->fixed = fixed_on ? 1 : 0;
    const long id = r->id;
    cat.requests.append(std::move(r));
    return cat.requests.find(id);
  }
  // Deletes a movie as the movie operations do.
  void remove_movie(movie* m) {
    forget_movie(cat.requests, cat.locked_movies, m);
    std::unique_ptr<movie> taken;
    ASSERT_EQ(cat.root->remove_movie(m->get_movie_name(), 0, taken), 0);
  }
};
