// save_queue_test.cpp -- saves written after the lock: every waiter returns
// only once its state or a newer one is written, the newest state is the
// one that ends on disk, a failed write is reported to its waiters, and a
// state written while it is formatted reaches the file whole and in order,
// and only a state after a large one is written so.
#include "save_queue.h"

#include "atomic_file.h"
#include "save_frame.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A state of lines written the way the server formats one.
std::uint64_t offer_lines(SaveQueue& q, const std::vector<std::string>& lines) {
  SaveQueue::Save s = q.begin();
  SaveWriter w(s.bytes());
  for (const std::string& l : lines) w.line(l);
  return q.offer(std::move(s));
}
std::uint64_t offer_text(SaveQueue& q, const std::string& text) { return offer_lines(q, {text}); }

// A whole state, formatted as the server formats it.
std::uint64_t offer_state(SaveQueue& q, const Catalogue& cat) {
  SaveQueue::Save s = q.begin();
  format_state(cat, s.bytes());
  return q.offer(std::move(s));
}

// A catalogue of some megabytes once formatted: many pieces.
void fill(Catalogue& cat, int tops) {
  for (int k = 0; k < tops; ++k) {
    const std::string top = "top" + std::to_string(k);
    cat.root->create_subdir(top, 0, 1);
    directory* d = cat.root->get_subdir(top, 0);
    for (int j = 0; j < 100; ++j) d->create_subdir("dir" + std::to_string(j), 0, 1);
  }
}

// A disk that keeps what was last put in place and can be held while a
// file is put in place.
struct Disk {
  std::mutex m;
  std::vector<std::string> writes;
  int opened = 0, dropped = 0;  // files begun, and those dropped unfinished
  std::vector<std::thread::id> opened_by;  // the thread that began each file
  bool fail = false;
  std::atomic<bool> hold{false};
  std::atomic<bool> writing{false};

  struct File final : SaveQueue::Output {
    explicit File(Disk& d) : disk(d) {}
    ~File() override {
      if (!finished) {
        std::lock_guard<std::mutex> g(disk.m);
        ++disk.dropped;
      }
    }
    void write(std::string_view piece) override { text.append(piece); }
    bool finish() override {
      finished = true;
      disk.writing = true;
      while (disk.hold) std::this_thread::yield();
      std::lock_guard<std::mutex> g(disk.m);
      disk.writing = false;
      if (disk.fail) return false;
      disk.writes.push_back(text);
      return true;
    }
    Disk& disk;
    std::string text;
    bool finished = false;
  };

  SaveQueue::Opener opener() {
    return [this] {
      {
        std::lock_guard<std::mutex> g(m);
        ++opened;
        opened_by.push_back(std::this_thread::get_id());
      }
      return std::make_unique<File>(*this);
    };
  }
};

TEST(SaveQueue, StatesOfferedDuringAWriteAreCoveredByOneWriteOfTheNewest) {
  Disk disk;
  SaveQueue q(disk.opener());
  disk.hold = true;
  std::thread first([&] { EXPECT_TRUE(q.write_through(offer_text(q, "one"))); });
  while (!disk.writing) std::this_thread::yield();
  // Offered while "one" is being written: neither is written on its own
  // but both waiters see "three" reach the disk.
  const auto two = offer_text(q, "two");
  const auto three = offer_text(q, "three");
  std::thread second([&] { EXPECT_TRUE(q.write_through(two)); });
  std::thread third([&] { EXPECT_TRUE(q.write_through(three)); });
  disk.hold = false;
  first.join();
  second.join();
  third.join();
  EXPECT_EQ(disk.writes, (std::vector<std::string>{"one\n", "three\n"}));
  // Nothing left: a late waiter for an old state returns at once.
  EXPECT_TRUE(q.write_through(two));
  EXPECT_TRUE(q.flush());
  EXPECT_EQ(disk.writes.size(), 2u);
}

TEST(SaveQueue, AFailedWriteIsReportedAndTheNextStateIsWrittenAfresh) {
  Disk disk;
  SaveQueue q(disk.opener());
  disk.fail = true;
  EXPECT_FALSE(q.write_through(offer_text(q, "lost")));
  disk.fail = false;
  EXPECT_TRUE(q.write_through(offer_text(q, "kept")));
  EXPECT_EQ(disk.writes, (std::vector<std::string>{"kept\n"}));
}

// A state whose write failed is not lost: each later try writes it again
// (or a newer state that holds it) until one lands, and a waiter learns of
// a landing made by another.
TEST(SaveQueue, AFailedStateIsTriedAgainUntilOneLands) {
  struct Case {
    const char* name;
    bool newer;  // a newer state is offered before the try that lands
    std::vector<std::string> written;
  };
  for (const Case& c : {Case{"the same state", false, {"a\n"}},
                        Case{"a newer one", true, {"b\n"}}}) {
    SCOPED_TRACE(c.name);
    Disk disk;
    SaveQueue q(disk.opener());
    disk.fail = true;
    const auto a = offer_text(q, "a");
    EXPECT_FALSE(q.write_through(a));
    EXPECT_FALSE(q.write_through(a));  // tried again, failed again
    EXPECT_EQ(disk.opened, 2);
    EXPECT_TRUE(q.unlanded());
    EXPECT_EQ(q.last_failure(), "the save file could not be written");
    disk.fail = false;
    const auto b = c.newer ? offer_text(q, "b") : a;
    std::thread waiter([&] {
      EXPECT_TRUE(q.await_landed(a, std::chrono::steady_clock::now() + std::chrono::minutes(5)));
    });
    EXPECT_TRUE(q.write_through(b));
    waiter.join();
    EXPECT_TRUE(q.landed(a));
    EXPECT_FALSE(q.unlanded());
    EXPECT_EQ(disk.writes, c.written);
  }
}

// Each state carries its caller's tag; the newest landed one is given back.
TEST(SaveQueue, TheTagOfTheNewestLandedStateIsKept) {
  Disk disk;
  SaveQueue q(disk.opener());
  auto offer_tagged = [&](const std::string& text, std::uint64_t tag) {
    SaveQueue::Save s = q.begin();
    SaveWriter(s.bytes()).line(text);
    return q.offer(std::move(s), tag);
  };
  EXPECT_TRUE(q.write_through(offer_tagged("a", 7)));
  EXPECT_EQ(q.landed_tag(), 7u);
  disk.fail = true;
  EXPECT_FALSE(q.write_through(offer_tagged("b", 9)));
  EXPECT_EQ(q.landed_tag(), 7u);
  EXPECT_FALSE(q.await_landed(q.newest(), std::chrono::steady_clock::now()));
}

TEST(SaveQueue, FlushWritesWhatNoEdgeWroteYet) {
  Disk disk;
  SaveQueue q(disk.opener());
  EXPECT_TRUE(q.flush());  // nothing offered: nothing written
  offer_text(q, "a");
  offer_text(q, "b");
  EXPECT_TRUE(q.flush());
  EXPECT_EQ(disk.writes.back(), "b\n");
}

// A state dropped before it is offered (its formatting failed) is never put
// in place, and the queue does not wait for it: the next state is written.
TEST(SaveQueue, AStateDroppedUnofferedIsNeverWrittenAndBlocksNothing) {
  Disk disk;
  SaveQueue q(disk.opener(), 0);  // every state written as it is formatted
  {
    SaveQueue::Save s = q.begin();
    SaveWriter w(s.bytes());
    for (int k = 0; k < 100000; ++k) w.line("half a state");
  }
  EXPECT_TRUE(q.write_through(offer_text(q, "whole")));
  EXPECT_EQ(disk.writes, (std::vector<std::string>{"whole\n"}));
  std::lock_guard<std::mutex> g(disk.m);
  EXPECT_EQ(disk.dropped, disk.opened - 1);
}

// Some megabytes (many pieces, most written while later ones are still
// formatted): the file holds exactly the bytes of the state formatted in
// one piece, in order, also when the room of an earlier save is reused.
TEST(SaveQueue, AStateWrittenAsItIsFormattedReachesTheFileWhole) {
  Catalogue cat;
  fill(cat, 300);
  const std::string expected = format_state(cat);
  ASSERT_GT(expected.size(), 1500000u);
  Disk disk;
  SaveQueue q(disk.opener(), 0);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(q.write_through(offer_state(q, cat)));
    ASSERT_EQ(disk.writes.size(), static_cast<std::size_t>(round + 1));
    EXPECT_TRUE(disk.writes.back() == expected) << "round " << round;
  }
}

// Only a state that follows a large one is written as it is formatted: for
// a small one, handing its pieces to another thread costs more than the
// edge's own write after the lock. Either way the file holds its bytes.
TEST(SaveQueue, OnlyAStateAfterALargeOneIsWrittenAsItIsFormatted) {
  Catalogue small, large;
  fill(small, 1);
  fill(large, 300);
  const std::string large_bytes = format_state(large);
  ASSERT_GT(large_bytes.size(), std::size_t{1} << 20);
  Disk disk;
  SaveQueue q(disk.opener(), std::size_t{1} << 20);
  // The first state, and one after a small state: begun by their edge.
  ASSERT_TRUE(q.write_through(offer_state(q, small)));
  ASSERT_TRUE(q.write_through(offer_state(q, large)));
  EXPECT_TRUE(disk.writes.back() == large_bytes);
  // After a large one: its file is begun by the helper before it is offered.
  SaveQueue::Save s = q.begin();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    {
      std::lock_guard<std::mutex> g(disk.m);
      if (disk.opened == 3 || std::chrono::steady_clock::now() > limit) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  format_state(small, s.bytes());
  ASSERT_TRUE(q.write_through(q.offer(std::move(s))));
  EXPECT_EQ(disk.writes.back(), format_state(small));
  std::lock_guard<std::mutex> g(disk.m);
  ASSERT_EQ(disk.opened_by.size(), 3u);
  EXPECT_EQ(disk.opened_by[0], std::this_thread::get_id());
  EXPECT_EQ(disk.opened_by[1], std::this_thread::get_id());
  EXPECT_NE(disk.opened_by[2], std::this_thread::get_id());
}

// The same through the atomic writer into a real file, with the previous
// file kept; a temporary that cannot be made (no such directory) is
// reported to the waiter and leaves the file as it was.
TEST(SaveQueue, AStreamedSaveThroughTheAtomicWriter) {
  char tmpl[] = "/tmp/koru-savequeue-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::string path = dir + "/filegate_save.conf";
  struct File final : SaveQueue::Output {
    File(const std::string& path, const atomic_file::Options& o) : rewrite(path, o) {}
    void write(std::string_view piece) override { rewrite.append(piece); }
    bool finish() override { return rewrite.finish().ok(); }
    atomic_file::Rewrite rewrite;
  };
  SaveQueue q([&] {
    atomic_file::Options o;
    o.keep = atomic_file::Keep::by_link;
    o.previous = path + ".old";
    return std::make_unique<File>(path, o);
  }, 0);
  auto read = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  Catalogue cat;
  fill(cat, 100);
  const std::string expected = format_state(cat);
  ASSERT_TRUE(q.write_through(offer_text(q, "first")));
  ASSERT_TRUE(q.write_through(offer_state(q, cat)));
  EXPECT_TRUE(read(path) == expected);
  EXPECT_EQ(read(path + ".old"), "first\n");
  const std::string good = path;
  path = dir + "/absent/filegate_save.conf";
  EXPECT_FALSE(q.write_through(offer_state(q, cat)));
  path = good;
  EXPECT_TRUE(read(path) == expected);
  for (const char* f : {"/filegate_save.conf", "/filegate_save.conf.old"})
    ::unlink((dir + f).c_str());
  EXPECT_EQ(::rmdir(dir.c_str()), 0) << "a temporary was left behind";
}

// Each state written as it is formatted, or by its edge alone.
TEST(SaveQueue, ManyEdgesAtOnceEndWithTheNewestStateOnDisk) {
  for (const std::size_t stream_from : {std::size_t{0}, SaveQueue::kStreamFrom}) {
    SCOPED_TRACE("streamed after " + std::to_string(stream_from) + " bytes");
    Disk disk;
    SaveQueue q(disk.opener(), stream_from);
    std::mutex server_lock;  // offers are numbered under it, as in the server
    int state = 0;
    std::vector<std::thread> edges;
    for (int t = 0; t < 8; ++t)
      edges.emplace_back([&] {
        for (int k = 0; k < 200; ++k) {
          std::uint64_t n;
          {
            std::lock_guard<std::mutex> g(server_lock);
            n = offer_text(q, std::to_string(++state));
          }
          EXPECT_TRUE(q.write_through(n));
          // Our state or a newer one is on disk now.
          std::lock_guard<std::mutex> g(disk.m);
          EXPECT_GE(std::stoull(disk.writes.back()), n);
        }
      });
    for (auto& e : edges) e.join();
    EXPECT_EQ(disk.writes.back(), "1600\n");
    // Written in order, never an older state after a newer one.
    for (std::size_t k = 1; k < disk.writes.size(); ++k)
      EXPECT_LT(std::stoull(disk.writes[k - 1]), std::stoull(disk.writes[k]));
  }
}

}  // namespace
