// model_test.cpp -- the main server's catalogue model with plain values:
// names, the tree's access rules, sessions, paths, the lock.
#include "catalogue.h"
#include "bed.h"
#include "directory_manager_i.h"
#include "gateway_binding.h"
#include "movie_removal.h"
#include "names.h"
#include "server_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Each case checks only whether name_problem finds a fault in a name of the given kind. The table
// walks the edges: empty, "." and "..", a slash, control characters, leading white space and a
// lone "}" all fail, while "}x" passes. The length limits sit at 199 characters passing and 200
// failing for a catalogue name, and 99 passing and 100 failing for a server name. "not chosen" is
// refused only as a server name.
TEST(Names, Table) {
  struct Case {
    std::string name;
    NameKind kind;
    bool good;
  } cases[] = {
      {"films", NameKind::catalogue, true},
      {"a b", NameKind::catalogue, true},
      {"}x", NameKind::catalogue, true},
      {"", NameKind::catalogue, false},
      {".", NameKind::catalogue, false},
      {"..", NameKind::catalogue, false},
      {"a/b", NameKind::catalogue, false},
      {"a\nb", NameKind::catalogue, false},
      {"a\rb", NameKind::catalogue, false},
      {"a\x01", NameKind::catalogue, false},
      {" lead", NameKind::catalogue, false},
      {"\tlead", NameKind::catalogue, false},
      {"}", NameKind::catalogue, false},
      {std::string(199, 'x'), NameKind::catalogue, true},
      {std::string(200, 'x'), NameKind::catalogue, false},
      {std::string(99, 'x'), NameKind::server, true},
      {std::string(100, 'x'), NameKind::server, false},
      {"not chosen", NameKind::server, false},
      {"not chosen", NameKind::catalogue, true},
  };
  // name_problem's result tests false for a good name, so negating it gives the case's good flag;
  // the name is printed in quotes so that a failing blank or empty name stays visible.
  for (const auto& c : cases)
    EXPECT_EQ(!name_problem(c.name, c.kind), c.good) << "'" << c.name << "'";
  // Here the message itself is checked; the dereference relies on a problem being found for this
  // name.
  EXPECT_EQ(*name_problem("a\nb", NameKind::catalogue), "it holds a line end");
  EXPECT_TRUE(text_problem("two\nlines"));
  EXPECT_FALSE(text_problem("one line"));
}

// root (0, r) / pub (3, rw) / pub/closed (3, none)
struct Tree : ::testing::Test {
  // Each test gets a fresh catalogue; root only borrows the directory that cat.root keeps owning.
  Catalogue cat;
  directory* root = cat.root.get();
  directory* pub = nullptr;
  directory* closed = nullptr;
  // The tree in the header comment is built step by step. Root makes pub with read and write
  // rights and hands it to owner 3, who makes closed with no rights. Each ASSERT stops the test at
  // a failed step, since the later lookups would otherwise give null.
  void SetUp() override {
    ASSERT_EQ(root->create_subdir("pub", 0, kReadAccess | kWriteAccess), 0);
    pub = root->get_subdir("pub", 0);
    ASSERT_EQ(pub->set_owner_id(3, 0), 0);
    ASSERT_EQ(pub->create_subdir("closed", 3, 0), 0);
    closed = pub->get_subdir("closed", 3);
  }
};

// Every change that succeeds returns 0. Each refused change returns 13, a name already taken
// returns 17 (closed to by7), and a name not found returns 2.
TEST_F(Tree, AccessRules) {
  // ".." at the root stays at the root, and "." works even inside closed, where user 7 has no
  // rights.
  EXPECT_EQ(root->get_subdir("..", 7), root);
  EXPECT_EQ(closed->get_subdir(".", 7), closed);
  EXPECT_EQ(pub->get_subdir("closed", 7), nullptr);  // other users may not look in
  EXPECT_EQ(pub->get_subdir("closed", 3), closed);   // the owner may
  EXPECT_EQ(pub->get_subdir("closed", 0), closed);   // and root
  EXPECT_EQ(pub->create_subdir("by7", 7, kReadAccess), 0);  // pub is writable for all
  EXPECT_EQ(pub->get_subdir("by7", 0)->get_owner_id(), 7);
  // Closed grants nothing and root only reading, so user 7 may create in neither.
  EXPECT_EQ(closed->create_subdir("x", 7, kReadAccess), 13);
  EXPECT_EQ(root->create_subdir("x", 7, kReadAccess), 13);
  EXPECT_EQ(pub->set_owner_id(5, 3), 13);  // only root changes owners
  // Only pub's owner 3 may change its rights; user 7 may not.
  EXPECT_EQ(pub->set_access_rights(0, 7), 13);
  EXPECT_EQ(pub->set_access_rights(1, 3), 0);
  EXPECT_EQ(pub->rename_subdir("closed", "by7", 3), 17);
  EXPECT_EQ(pub->rename_subdir("nothing", "y", 3), 2);
}

// remove_subdir refuses the non-empty closed with 17 and a missing name with 2, and
// force_remove_subdir then hands the subtree out through taken. invalidate_subtree is called
// before taken is reset, while the pointer it gets still points at the subtree.
TEST_F(Tree, RemovalMovesSessionsToTheParentOfTheSubtree) {
  ASSERT_EQ(closed->create_subdir("deep", 3, kReadAccess), 0);
  directory* deep = closed->get_subdir("deep", 3);
  context* in_deep = cat.sessions.create_context(deep, 3);
  context* in_closed = cat.sessions.create_context(closed, 3);
  context* in_root = cat.sessions.create_context(root, 3);
  ASSERT_TRUE(in_deep && in_closed && in_root);
  std::unique_ptr<directory> taken;
  EXPECT_EQ(pub->remove_subdir("closed", 3, taken), 17);
  EXPECT_EQ(pub->remove_subdir("gone", 3, taken), 2);
  EXPECT_EQ(pub->force_remove_subdir("closed", 3, taken), 0);
  cat.sessions.invalidate_subtree(taken.get(), pub);
  taken.reset();
  // Sessions anywhere in the removed subtree, however deep, land in pub, the parent of its top;
  // the session outside it stays where it was.
  EXPECT_EQ(in_deep->current_dir, pub);
  EXPECT_EQ(in_closed->current_dir, pub);
  EXPECT_EQ(in_root->current_dir, root);
  EXPECT_TRUE(pub->subdirs().empty());
}

// Each movie of a subtree holds one copy on a video server; the order in
// which their stored files are deleted is the order in which they go.
TEST_F(Tree, ADeletedSubtreeLetsGoOfItsSubdirectoriesBeforeItsOwnMovies) {
  // The replacement remover records each stored file's deletion in order and reports it done, so
  // the order can be checked without any real deletion.
  ServerState st(ServerPaths::in(bed::make_temp_dir("koru")));
  std::vector<std::string> deleted;
  st.catalogue.remote_work.set_remover([&](const Deletion& d) {
    deleted.push_back(d.file);
    return DeletionOutcome::done;
  });
  // One idle video server with its own gateway holds every copy. The reference `server` stays
  // valid after the unique_ptr moves into the catalogue, because the object itself does not move.
  auto v = std::make_unique<StorageServer>();
  v->kind = ServerKind::video;
  v->name = "v";
  v->status = server_status::idle;
  v->gateway = std::make_shared<Gateway>();
  StorageServer& server = *v;
  st.catalogue.servers.videos.push_back(std::move(v));

  // top holds a1, a2 and the subdirectories one (b; one/deep: c) and two (d).
  auto top = std::make_unique<directory>("top", nullptr, 0, kReadAccess);
  ASSERT_EQ(top->create_subdir("one", 0, kReadAccess), 0);
  ASSERT_EQ(top->create_subdir("two", 0, kReadAccess), 0);
  directory* one = top->get_subdir("one", 0);
  ASSERT_EQ(one->create_subdir("deep", 0, kReadAccess), 0);
  // plant gives a movie one stored copy on that server and links them both ways, the copy to the
  // movie and the movie to the copy.
  auto plant = [&](directory* d, const std::string& name) {
    movie* m = d->adopt_movie(std::make_unique<movie>(name));
    StoredFile* f = server.add_file(std::make_unique<StoredFile>(name));
    f->set_associated_movie(m, 0, 1);
    m->add_to_file_list(f);
  };
  plant(top.get(), "a1");
  plant(top.get(), "a2");
  plant(one, "b");
  plant(one->get_subdir("deep", 0), "c");
  plant(top->get_subdir("two", 0), "d");
  {
    // The check comes after this hold's scope ends, so any work put off until the lock is let go
    // has run by then.
    LockHold hold(st.lock);
    release_subtree(st, std::move(top));
  }
  // Deepest first: one/deep's c, then one's b, then two's d, and only then top's own a1 and a2, in
  // the order they were planted.
  EXPECT_EQ(deleted, (std::vector<std::string>{"c", "b", "d", "a1", "a2"}));
  EXPECT_TRUE(server.files.empty());
}

// Fifty sessions are made, each numbered in 1..0x7fffffff, all different, and each found again by
// check_context. The numbers 0, -1 and 2^32 (0x100000000) find no session.
TEST(Sessions, RandomDistinctNumbers) {
  Catalogue cat;
  std::set<std::uint32_t> seen;
  for (int k = 0; k < 50; ++k) {
    context* c = cat.sessions.create_context(cat.root.get(), k);
    ASSERT_TRUE(c);
    EXPECT_GE(c->number, 1u);
    EXPECT_LE(c->number, 0x7fffffffu);
    seen.insert(c->number);
    EXPECT_EQ(cat.sessions.check_context(c->number), c);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(cat.sessions.check_context(0), nullptr);
  EXPECT_EQ(cat.sessions.check_context(-1), nullptr);
  EXPECT_EQ(cat.sessions.check_context(0x100000000L), nullptr);
}

// divide_basename splits at the last slash. "a/b/c" keeps the slash on its directory "a/b/", while
// "a/" gives directory "a" and no base. A path with no slash has no directory, and the empty path
// fails.
TEST(Paths, DivideBasename) {
  struct Case {
    std::string path;
    bool ok, has_dir;
    std::string dir;
    bool has_base;
    std::string base;
  } cases[] = {
      {"a/b/c", true, true, "a/b/", true, "c"},
      {"/x", true, true, "/", true, "x"},
      {"x", true, false, "", true, "x"},
      {"a/", true, true, "a", false, ""},
      {"", false, false, "", false, ""},
  };
  for (const auto& c : cases) {
    std::string base, dir;
    // Both flags start true, so a case expecting false shows that the call cleared them; dir and
    // base are compared only where the case has them.
    bool has_base = true, has_dir = true;
    EXPECT_EQ(directory_manager_i::divide_basename(c.path, base, has_base, dir, has_dir), c.ok);
    EXPECT_EQ(has_dir, c.has_dir) << c.path;
    EXPECT_EQ(has_base, c.has_base) << c.path;
    if (c.has_dir) {
      EXPECT_EQ(dir, c.dir) << c.path;
    }
    if (c.has_base) {
      EXPECT_EQ(base, c.base) << c.path;
    }
  }
}

// parse_path resolves a path from a start directory with a user's rights. "/" jumps to the root,
// an empty path stays put, doubled and trailing slashes are ignored, and a missing directory or
// one the user may not enter gives null.
TEST_F(Tree, ParsePathAndAbsolutePath) {
  struct Case {
    directory* start;
    std::string path;
    int uid;
    directory* want;
  } cases[] = {
      {closed, "/", 7, root},
      {root, "..", 7, root},
      {pub, "", 7, pub},
      {root, "pub//closed/", 3, closed},
      {root, "/pub/closed/..", 3, pub},
      {root, "pub/closed", 7, nullptr},
      {closed, "../..", 7, root},  // "." and ".." need no right
      {root, "nothing", 0, nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(directory_manager_i::parse_path(c.start, c.path, c.uid), c.want) << c.path;
  // The root's path is "/", and other paths carry no trailing slash.
  EXPECT_EQ(directory_manager_i::absolute_path(root), "/");
  EXPECT_EQ(directory_manager_i::absolute_path(closed), "/pub/closed");
}

// The expected order runs as follows: the other thread gets in during the Unlocked section, then
// "back" once the lock is held again, then at release the work from defer_first ahead of the
// earlier work from defer, both run unlocked.
TEST(Lock, UnlockedSectionAndDeferredWork) {
  ServerLock lock;
  std::vector<std::string> order;
  {
    LockHold hold(lock);
    EXPECT_TRUE(lock.held_by_me());
    lock.defer([&] {
      EXPECT_FALSE(lock.held_by_me());  // deferred work runs unlocked
      order.push_back("deferred");
    });
    {
      // The join sits inside the section because the other thread needs the lock in order to
      // finish.
      Unlocked section(lock);
      EXPECT_FALSE(lock.held_by_me());
      std::thread other([&] {
        LockHold h(lock);  // another thread gets in meanwhile
        order.push_back("other");
      });
      other.join();
    }
    EXPECT_TRUE(lock.held_by_me());
    order.push_back("back");
    // Deferred later, run first: the save before the deletions.
    lock.defer_first([&] {
      EXPECT_FALSE(lock.held_by_me());
      order.push_back("first");
    });
  }
  EXPECT_EQ(order, (std::vector<std::string>{"other", "back", "first", "deferred"}));
}

// A save's formatting runs once the lock is let go, with the change gate
// kept: a read gets the lock meanwhile, a change waits until it is done,
// and the write comes after both.
TEST(Lock, AReadGoesOnWhileASaveIsFormattedAndAChangeWaits) {
  // The flags carry the order across threads. formatting, set inside outside(), lets the main
  // thread start the reader and the other changer, and read_in lets formatting finish. order is
  // guarded by m because three threads note into it.
  ServerLock lock;
  std::atomic<bool> formatting{false}, done{false};
  std::atomic<bool> read_in{false}, change_in{false};
  std::vector<std::string> order;
  std::mutex m;
  auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> g(m);
    order.push_back(what);
  };
  std::thread changer([&] {
    LockHold hold(lock);
    // at_release work runs with the lock still held; outside runs its part with the lock let go,
    // and defer_first then queues the write behind it.
    lock.at_release(&lock, [&] {
      EXPECT_TRUE(lock.held_by_me());
      lock.outside([&] {
        EXPECT_FALSE(lock.held_by_me());
        formatting = true;
        while (!read_in) std::this_thread::yield();
        // The change has had every chance to get in, and has not.
        for (int k = 0; k < 100; ++k) std::this_thread::yield();
        EXPECT_FALSE(change_in);
        note("formatted");
        done = true;
      });
      lock.defer_first([&] { note("written"); });
    });
  });
  while (!formatting) std::this_thread::yield();
  std::thread reader([&] {
    // A reads-only hold gets in while formatting runs.
    LockHold hold(lock, LockHold::Reads::only);
    read_in = true;
    note("read");
  });
  std::thread other([&] {
    // A full hold waits until formatting is done, which the check of done shows.
    LockHold hold(lock);
    change_in = true;
    EXPECT_TRUE(done);
    note("changed");
  });
  reader.join();
  changer.join();
  other.join();
  // Only the first two places are checked.
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], "read");
  EXPECT_EQ(order[1], "formatted");
}

// A second LockHold by the same thread, or an Unlocked with no lock held, ends the process with
// the named message; EXPECT_DEATH runs each in a child process, so the test itself goes on.
TEST(LockDeathTest, SecondHoldByTheOwnerAborts) {
  ServerLock lock;
  EXPECT_DEATH(
      {
        LockHold a(lock);
        LockHold b(lock);
      },
      "taken twice");
  EXPECT_DEATH({ Unlocked u(lock); }, "without the lock");
}

}  // namespace
