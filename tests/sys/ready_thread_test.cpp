// Work handed to a waiting thread: it runs with its job as on a thread of
// its own, no job waits behind another, and once a thread waits, work
// reaches it even when no new thread could be made. Thread creation is
// refused through refused_threads.
#include "ready_thread.h"

#include "bed.h"
#include "refused_threads.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Holds its workers until opened; counts who is inside.
class Gate {
 public:
  void pass() {
    std::unique_lock<std::mutex> hold(lock_);
    ++inside_;
    changed_.notify_all();
    changed_.wait(hold, [&] { return open_; });
    --inside_;
    ++passed_;
    changed_.notify_all();
  }
  bool wait_inside(int n) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return inside_ == n; });
  }
  bool wait_passed(int n) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return passed_ == n; });
  }
  void open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int inside_ = 0, passed_ = 0;
  bool open_ = false;
};

struct Job {
  Gate* gate;
  std::atomic<int>* ran;
  std::thread::id* ran_on;
};

void body(std::unique_ptr<Job> job) {
  if (job->ran_on) *job->ran_on = std::this_thread::get_id();
  job->gate->pass();
  ++*job->ran;
}

TEST(ReadyThread, EveryJobRunsAtOnceNoneWaitingBehindAnother) {
  static Gate gate;
  static std::atomic<int> ran{0};
  const int count = 20;
  for (int i = 0; i < count; ++i) {
    auto job = std::make_unique<Job>(Job{&gate, &ran, nullptr});
    ASSERT_TRUE(sys::start_ready(body, job));
    EXPECT_EQ(job, nullptr);  // the thread owns it now
  }
  // All of them are running together before any may end.
  EXPECT_TRUE(gate.wait_inside(count));
  gate.open();
  EXPECT_TRUE(gate.wait_passed(count));
  EXPECT_TRUE(bed::eventually([&] { return ran.load() == count; }));
}

TEST(ReadyThread, OnceAThreadWaitsWorkReachesItWithoutANewThread) {
  // Earlier work leaves a thread waiting once it is done.
  static Gate first;
  first.open();
  static std::atomic<int> ran{0};
  std::thread::id first_thread, second_thread;
  auto job = std::make_unique<Job>(Job{&first, &ran, &first_thread});
  ASSERT_TRUE(sys::start_ready(body, job));
  ASSERT_TRUE(bed::eventually([&] { return ran.load() == 1; }));

  refuse_threads = true;
  static Gate second;
  second.open();
  job = std::make_unique<Job>(Job{&second, &ran, &second_thread});
  const bool started = sys::start_ready(body, job);
  const bool finished = bed::eventually([&] { return ran.load() == 2; });
  refuse_threads = false;
  EXPECT_TRUE(started);
  EXPECT_TRUE(finished);
  EXPECT_NE(second_thread, std::this_thread::get_id());
}

TEST(ReadyThread, WithNoThreadWaitingAndNoneToBeMadeTheJobStaysWithTheCaller) {
  // Every waiting thread is kept busy, so that none is free for the next job.
  static Gate busy;
  static std::atomic<int> ran{0};
  std::vector<std::unique_ptr<Job>> jobs;
  for (int i = 0; i < 4; ++i) {
    auto job = std::make_unique<Job>(Job{&busy, &ran, nullptr});
    ASSERT_TRUE(sys::start_ready(body, job));
  }
  ASSERT_TRUE(busy.wait_inside(4));
  // A spare that a busy thread left behind may take one more.
  refuse_threads = true;
  static Gate later;
  int refused = 0, started = 0;
  std::vector<std::unique_ptr<Job>> kept;
  for (int i = 0; i < 8 && refused == 0; ++i) {
    auto job = std::make_unique<Job>(Job{&later, &ran, nullptr});
    Job* const raw = job.get();
    if (sys::start_ready(body, job)) {
      ++started;
    } else {
      ++refused;
      EXPECT_EQ(job.get(), raw);  // untouched, still the caller's
      kept.push_back(std::move(job));
    }
  }
  refuse_threads = false;
  EXPECT_EQ(refused, 1);
  busy.open();
  later.open();
  EXPECT_TRUE(busy.wait_passed(4));
  EXPECT_TRUE(later.wait_passed(started));
}

}  // namespace
