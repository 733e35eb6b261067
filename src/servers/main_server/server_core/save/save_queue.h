// save_queue.h -- the save file's writes, kept out of the server lock.
// Each change formats the whole state under the lock and hands the bytes
// over here, numbered in the order of the changes; the edge then writes
// after letting go of the lock and before it replies. One write runs at a
// time, and a write that follows another takes the newest state handed
// over, so states offered during a write are written once, as the newest.
// When no write is running or waiting as a state begins and the state
// before it was large, a helper thread writes its pieces to the temporary
// file while the rest is still being formatted, and the edge only finishes
// the file (fsync, rename); that state then counts as the running write
// from its beginning. A small state is written by its edge alone: its
// formatting takes less than handing pieces to another thread, whose
// wake-ups a busy machine makes slow. A write that fails keeps its state:
// the next write (a waiter's try again, or a newer state's) takes it up,
// so a failed state is never lost while it is the newest.
#pragma once

#include "save_format.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class SaveQueue {
 public:
  // One save's file. Its pieces come in order; finish puts the file in
  // place (true: on disk). A failure is kept and reported by finish.
  // Destroyed unfinished, it leaves nothing behind.
  class Output {
   public:
    virtual ~Output() = default;
    virtual void write(std::string_view piece) = 0;
    virtual bool finish() = 0;
    // Why finish failed, for the callers' answers.
    virtual std::string failure() const { return {}; }
  };
  // Creates the next save's file; never called by the thread that formats.
  using Opener = std::function<std::unique_ptr<Output>()>;

  struct Job;
  // A state being formatted: its bytes go into bytes(). Handed to offer
  // when complete; dropped without an offer, it is never written.
  class Save {
   public:
    Save(Save&& other) noexcept;
    Save& operator=(Save&&) = delete;
    ~Save();
    SaveBuffer& bytes();

   private:
    friend class SaveQueue;
    Save(SaveQueue& q, std::shared_ptr<Job> job) : queue_(&q), job_(std::move(job)) {}
    SaveQueue* queue_;
    std::shared_ptr<Job> job_;
  };

  // States that follow one of stream_from bytes or more are written as
  // they are formatted.
  static constexpr std::size_t kStreamFrom = std::size_t{4} << 20;
  explicit SaveQueue(Opener open, std::size_t stream_from = kStreamFrom);
  // After the last write: nothing may be offered or waited for any more.
  ~SaveQueue();
  SaveQueue(const SaveQueue&) = delete;
  SaveQueue& operator=(const SaveQueue&) = delete;

  // With the server lock held: a state to format, into room a write is
  // done with when there is one. No file work: at most the helper is woken.
  Save begin();
  // In the order of the changes (the server lock or the change gate held),
  // so that the numbers follow them. tag: what the state stands for to its
  // caller (given back by landed_tag).
  std::uint64_t offer(Save save, std::uint64_t tag = 0);

  // Without the server lock: returns once state `number` or a newer one is
  // on disk (true), or a write that holds it, tried by this call or ended
  // while it waited, has failed (false). A state whose write failed is
  // tried again by the next call.
  bool write_through(std::uint64_t number);
  // Waits until state `number` or a newer one is on disk (true), or until
  // `until` (false).
  bool await_landed(std::uint64_t number, std::chrono::steady_clock::time_point until);

  std::uint64_t newest() const;   // the newest number offered
  bool landed(std::uint64_t number) const;
  bool unlanded() const;          // the newest state offered is not on disk
  std::uint64_t landed_tag() const;  // of the newest state on disk
  std::string last_failure() const;  // why the last failed write failed

  // Writes whatever was offered and not yet written (the stop's last step).
  bool flush();

 private:
  void helper();
  bool helper_has_work() const;
  void finish_streamed(std::unique_lock<std::mutex>& g);
  void keep_spare(SaveBuffer b);
  void abandon(const std::shared_ptr<Job>& job);
  void ended(const std::shared_ptr<Job>& job, bool ok, const std::string& why);

  Opener open_;
  const std::size_t stream_from_;
  mutable std::mutex mutex_;
  std::condition_variable written_cv_;  // waiters, and an edge waiting for the helper
  std::condition_variable work_cv_;     // the helper
  std::uint64_t offered_ = 0;    // the newest number handed over
  std::size_t offered_size_ = 0; // its bytes
  std::shared_ptr<Job> streamed_;  // the write formatted and written at once
  std::shared_ptr<Job> pending_;   // the newest state offered, until a write takes it
  std::uint64_t attempted_ = 0;  // the newest number a write has finished with
  bool last_ok_ = true;          // how that write ended
  std::uint64_t attempts_ = 0;   // writes ended so far
  std::uint64_t landed_ = 0;     // the newest number on disk
  std::uint64_t landed_tag_ = 0;
  std::string last_failure_;
  bool writing_ = false;         // a write runs (a streamed one from its begin)
  SaveBuffer spare_;
  bool stop_ = false;
  std::thread helper_;
};
