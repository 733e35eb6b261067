// save_queue_test.cpp -- saves written after the lock: every waiter returns
// only once its state or a newer one is written, the newest state is the
// one that ends on disk, and a failed write is reported to its waiters.
#include "save_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

SaveBuffer bytes_of(const std::string& text) {
  SaveBuffer b;
  SaveWriter(b).line(text);
  return b;
}

// A disk that keeps what was last written and can be held while writing.
struct Disk {
  std::mutex m;
  std::vector<std::string> writes;
  bool fail = false;
  std::atomic<bool> hold{false};
  std::atomic<bool> writing{false};

  SaveQueue::Writer writer() {
    return [this](std::string_view b) {
      writing = true;
      while (hold) std::this_thread::yield();
      std::lock_guard<std::mutex> g(m);
      writing = false;
      if (fail) return false;
      writes.emplace_back(b);
      return true;
    };
  }
};

TEST(SaveQueue, StatesOfferedDuringAWriteAreCoveredByOneWriteOfTheNewest) {
  Disk disk;
  SaveQueue q(disk.writer());
  disk.hold = true;
  std::thread first([&] { EXPECT_TRUE(q.write_through(q.offer(bytes_of("one")))); });
  while (!disk.writing) std::this_thread::yield();
  // Offered while "one" is being written: neither is written on its own
  // but both waiters see "three" reach the disk.
  const auto two = q.offer(bytes_of("two"));
  const auto three = q.offer(bytes_of("three"));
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
  SaveQueue q(disk.writer());
  disk.fail = true;
  EXPECT_FALSE(q.write_through(q.offer(bytes_of("lost"))));
  disk.fail = false;
  EXPECT_TRUE(q.write_through(q.offer(bytes_of("kept"))));
  EXPECT_EQ(disk.writes, (std::vector<std::string>{"kept\n"}));
}

TEST(SaveQueue, FlushWritesWhatNoEdgeWroteYet) {
  Disk disk;
  SaveQueue q(disk.writer());
  EXPECT_TRUE(q.flush());  // nothing offered: nothing written
  q.offer(bytes_of("a"));
  q.offer(bytes_of("b"));
  EXPECT_TRUE(q.flush());
  EXPECT_EQ(disk.writes, (std::vector<std::string>{"b\n"}));
}

TEST(SaveQueue, ManyEdgesAtOnceEndWithTheNewestStateOnDisk) {
  Disk disk;
  SaveQueue q(disk.writer());
  std::mutex server_lock;  // offers are numbered under it, as in the server
  int state = 0;
  std::vector<std::thread> edges;
  for (int t = 0; t < 8; ++t)
    edges.emplace_back([&] {
      for (int k = 0; k < 200; ++k) {
        std::uint64_t n;
        {
          std::lock_guard<std::mutex> g(server_lock);
          n = q.offer(bytes_of(std::to_string(++state)));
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

}  // namespace
