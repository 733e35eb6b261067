// save_queue.h -- the save file's writes, kept out of the server lock.
// Each change formats the whole state under the lock and hands the bytes
// over here, numbered in the order of the changes; the edge then writes
// after letting go of the lock and before it replies. One write runs at a
// time, and it always writes the newest state handed over, so a state that
// a newer one contains is never written on its own.
#pragma once

#include "save_format.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

class SaveQueue {
 public:
  // Writes the bytes; true when they are on disk.
  using Writer = std::function<bool(std::string_view bytes)>;

  explicit SaveQueue(Writer writer) : writer_(std::move(writer)) {}
  SaveQueue(const SaveQueue&) = delete;
  SaveQueue& operator=(const SaveQueue&) = delete;

  // A buffer to format the next state into: one a write is done with, when
  // there is one, so that its room is used again.
  SaveBuffer buffer();

  // With the server lock held, so that the numbers follow the changes.
  std::uint64_t offer(SaveBuffer bytes);

  // Without the server lock: returns once state `number` or a newer one has
  // been written (true) or its write has failed (false).
  bool write_through(std::uint64_t number);

  // Writes whatever was offered and not yet written (the stop's last step).
  bool flush();

 private:
  void keep_spare(SaveBuffer b);

  Writer writer_;
  std::mutex mutex_;
  std::condition_variable written_cv_;
  std::uint64_t offered_ = 0;   // the newest number handed over
  SaveBuffer pending_;          // its bytes, until a write takes them
  std::uint64_t pending_number_ = 0;
  std::uint64_t attempted_ = 0; // the newest number a write has finished with
  bool last_ok_ = true;         // how that write ended
  bool writing_ = false;
  SaveBuffer spare_;
};
