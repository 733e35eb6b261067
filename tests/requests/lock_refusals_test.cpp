// lock_refusals_test.cpp -- the four lock operations of the servant chain in
// this process, over one movie with a copy on each of two video servers and
// a clock of the test's own: which copy lock_movie takes, the time a lock
// holds from, each refusal, and which operations tell the monitor.
#include "bed.h"
#include "server_setting.h"
#include "clock.h"
#include "scheduler_records.h"
#include "stored_file.h"
#include "udp_listener.h"
#include "user_interface_i.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

constexpr std::int64_t kNow = 1700000000;

// The reason of the exception a call raised; "" when it raised none.
template <typename E>
std::string refusal(const std::function<void()>& call) {
  try {
    call();
  } catch (const E& e) {
    return e.reason.in();
  }
  return "";
}

struct Locks : ::testing::Test {
  UdpListener monitor;
  std::string home = bed::make_temp_dir("koru-locks");
  std::unique_ptr<ServerState> st;
  std::unique_ptr<RecordStore> store;
  std::unique_ptr<user_interface_i> ui;
  session_context root{};
  movie* film = nullptr;
  StoredFile* on1 = nullptr;  // first in the movie's list of copies
  StoredFile* on2 = nullptr;

  void SetUp() override {
    server_clock::set_for_tests([] { return kNow; });
    // The notifier reads its destination once, when the state is made.
    bed::set_server_setting("KORU_UDP_HOST", "127.0.0.1");
    bed::set_server_setting("KORU_UDP_PORT", std::to_string(monitor.port()).c_str());
    st = std::make_unique<ServerState>(ServerPaths::in(home));
    bed::set_server_setting("KORU_UDP_HOST", nullptr);
    bed::set_server_setting("KORU_UDP_PORT", nullptr);
    store = std::make_unique<RecordStore>(*st);
    st->store = store.get();
    ui = std::make_unique<user_interface_i>(*st);
    ASSERT_TRUE(ui->loaded());
    LockHold hold(st->lock);
    Catalogue& cat = st->catalogue;
    root.session_id =
        static_cast<CORBA::Long>(cat.sessions.create_context(cat.root.get(), 0)->number);
    film = cat.root->adopt_movie(std::make_unique<movie>("film"));
    for (const char* name : {"vfs1", "vfs2"}) {
      auto v = std::make_unique<StorageServer>();
      v->kind = ServerKind::video;
      v->name = name;
      v->status = server_status::idle;
      v->total_capacity = 100;
      StoredFile* f = v->add_file(std::make_unique<StoredFile>("film"));
      f->set_associated_movie(film, 0, 1);
      f->priority = 0.25f;
      film->add_to_file_list(f);
      v->calculate_capacity();
      (on1 ? on2 : on1) = f;
      cat.servers.videos.push_back(std::move(v));
    }
  }
  void TearDown() override {
    ui.reset();
    server_clock::set_for_tests(nullptr);
    std::system(("rm -rf '" + home + "'").c_str());
  }

  // What the monitor got from here to the marker, which is sent after them.
  std::vector<std::string> datagrams_sent() {
    {
      LockHold hold(st->lock);
      st->notifier.comment("marker", "end");
    }
    std::vector<std::string> got = monitor.until(dgram("marker", 0, "end"));
    if (!got.empty()) got.pop_back();
    return got;
  }

  bool listed_as_locked() {
    LockHold hold(st->lock);
    return st->catalogue.locked_movies.contains(film);
  }
};

req_time zero_time() { return {RTYPE_ABSOLUTE, 0, 0, 0, 0, 0, 0}; }

TEST_F(Locks, LockMovieTakesTheHighestPriorityAndAmongEqualsTheLaterCopy) {
  struct Case {
    const char* what;
    float priority1, priority2;
    int status1;  // more bits of the first copy
    StoredFile* Locks::*locked;
  };
  const Case cases[] = {
      {"equal priorities: the later copy", 0.25f, 0.25f, 0, &Locks::on2},
      {"both at zero: the later copy", 0.0f, 0.0f, 0, &Locks::on2},
      {"a higher priority wins from earlier in the list", 0.5f, 0.25f, 0, &Locks::on1},
      {"a higher priority wins from later in the list", 0.25f, 0.5f, 0, &Locks::on2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      LockHold hold(st->lock);
      on1->priority = c.priority1;
      on2->priority = c.priority2;
    }
    EXPECT_EQ(ui->lock_movie(root, "film", zero_time()), 0);
    StoredFile* chosen = this->*c.locked;
    StoredFile* other = chosen == on1 ? on2 : on1;
    EXPECT_TRUE(chosen->is_locked());
    EXPECT_FALSE(other->is_locked());
    EXPECT_EQ(ui->unlock_movie(root, "film"), 0);
  }
}

// A lock time of all zero fields is now; a time one second before now is
// in the past, now itself and a later time are not.
TEST_F(Locks, LockTimes) {
  struct Case {
    const char* what;
    req_time time;
    std::string refused;
    std::int64_t from;
  };
  const Case cases[] = {
      {"all zero: from now", zero_time(), "", kNow},
      {"now", local(kNow), "", kNow},
      {"an hour ahead", local(kNow + 3600), "", kNow + 3600},
      {"one second in the past", local(kNow - 1), "Can't lock file for movies in the past", 0},
      {"30 February, no real date", {RTYPE_ABSOLUTE, 2030, 2, 30, 12, 0, 0},
       "Can't lock file for movies in the past", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got =
        refusal<cant_lock>([&] { ui->lock_movie_on(root, "film", c.time, "vfs1"); });
    EXPECT_EQ(got, c.refused);
    if (!c.refused.empty()) {
      EXPECT_FALSE(on1->is_locked());
      EXPECT_FALSE(listed_as_locked());
      continue;
    }
    // The copy counts as locked at once, whenever its lock begins.
    EXPECT_TRUE(on1->is_locked());
    ASSERT_TRUE(on1->lock_time.has_value());
    EXPECT_EQ(*on1->lock_time, c.from);
    EXPECT_TRUE(listed_as_locked());
    EXPECT_EQ(ui->unlock_movie_on(root, "film", "vfs1"), 0);
  }
}

TEST_F(Locks, RefusalsChangeNothingAndTellNoOne) {
  const req_time later = local(kNow + 60);
  EXPECT_EQ(ui->lock_movie_on(root, "film", later, "vfs1"), 0);
  ASSERT_EQ(datagrams_sent(), std::vector<std::string>{dgram("film", 1, "1")});
  struct Case {
    const char* what;
    std::function<std::string()> call;
    const char* reason;
  };
  auto lock_on = [&](const char* server) {
    return [=] {
      return refusal<cant_lock>([&] { ui->lock_movie_on(root, "film", later, server); });
    };
  };
  auto unlock_on = [&](const char* server) {
    return [=] {
      return refusal<cant_unlock>([&] { ui->unlock_movie_on(root, "film", server); });
    };
  };
  const Case cases[] = {
      {"lock_movie_on of a locked copy", lock_on("vfs1"), "This movie instance is already locked"},
      {"unlock_movie_on of an unlocked copy", unlock_on("vfs2"), "This movie instance isn't locked"},
      {"lock_movie_on of no video server", lock_on("vfs9"), "Can't find proper Virtual File System"},
      {"unlock_movie_on of no video server", unlock_on("vfs9"),
       "Can't find proper Virtual File System"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.reason);
    EXPECT_TRUE(on1->is_locked());
    EXPECT_EQ(*on1->lock_time, kNow + 60);
    EXPECT_FALSE(on2->is_locked());
    EXPECT_TRUE(listed_as_locked());
  }
  // Both copies locked: none is ready for lock_movie.
  EXPECT_EQ(ui->lock_movie_on(root, "film", later, "vfs2"), 0);
  EXPECT_EQ(refusal<cant_lock>([&] { ui->lock_movie(root, "film", later); }),
            "Cannot find instance ready to lock");
  EXPECT_EQ(datagrams_sent(), std::vector<std::string>{dgram("film", 1, "1")});

  // No copy locked: unlock_movie refuses.
  EXPECT_EQ(ui->unlock_movie(root, "film"), 0);
  EXPECT_EQ(refusal<cant_unlock>([&] { ui->unlock_movie(root, "film"); }),
            "This movie is not locked");
  EXPECT_FALSE(listed_as_locked());
}

TEST_F(Locks, AnUploadingCopyIsLockedOnlyByName) {
  {
    LockHold hold(st->lock);
    on1->status |= copy_status::uploading;
    on2->status |= copy_status::uploading;
  }
  EXPECT_EQ(refusal<cant_lock>([&] { ui->lock_movie(root, "film", zero_time()); }),
            "Cannot find instance ready to lock");
  EXPECT_EQ(ui->lock_movie_on(root, "film", zero_time(), "vfs2"), 0);
  EXPECT_TRUE(on2->is_locked());
}

// unlock_movie ends every lock of the movie and says so; unlock_movie_on
// ends one lock and sends nothing.
TEST_F(Locks, OnlyUnlockMovieTellsTheMonitor) {
  const req_time later = local(kNow + 60);
  EXPECT_EQ(ui->lock_movie_on(root, "film", later, "vfs1"), 0);
  EXPECT_EQ(ui->lock_movie_on(root, "film", later, "vfs2"), 0);
  EXPECT_EQ(datagrams_sent(), (std::vector<std::string>{dgram("film", 1, "1"), dgram("film", 1, "1")}));

  EXPECT_EQ(ui->unlock_movie(root, "film"), 0);
  EXPECT_FALSE(on1->is_locked());
  EXPECT_FALSE(on2->is_locked());
  EXPECT_FALSE(listed_as_locked());
  EXPECT_EQ(datagrams_sent(), std::vector<std::string>{dgram("film", 1, "0")});

  EXPECT_EQ(ui->lock_movie_on(root, "film", later, "vfs1"), 0);
  EXPECT_EQ(ui->lock_movie_on(root, "film", later, "vfs2"), 0);
  datagrams_sent();
  EXPECT_EQ(ui->unlock_movie_on(root, "film", "vfs1"), 0);
  EXPECT_FALSE(on1->is_locked());
  EXPECT_TRUE(on2->is_locked());
  // Still listed while a copy stays locked, so that expiry ends that lock.
  EXPECT_TRUE(listed_as_locked());
  EXPECT_EQ(ui->unlock_movie_on(root, "film", "vfs2"), 0);
  EXPECT_FALSE(listed_as_locked());
  EXPECT_EQ(datagrams_sent(), std::vector<std::string>{});
}

}  // namespace
