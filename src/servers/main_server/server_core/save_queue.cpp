// save_queue.cpp -- one writer at a time, newest state first.
#include "save_queue.h"

SaveBuffer SaveQueue::buffer() {
  std::lock_guard<std::mutex> g(mutex_);
  SaveBuffer b = std::move(spare_);
  b.clear();
  return b;
}

void SaveQueue::keep_spare(SaveBuffer b) {
  if (b.capacity() > spare_.capacity()) spare_ = std::move(b);
}

std::uint64_t SaveQueue::offer(SaveBuffer bytes) {
  std::lock_guard<std::mutex> g(mutex_);
  keep_spare(std::move(pending_));  // a state nobody wrote: the new one holds it
  pending_ = std::move(bytes);
  pending_number_ = ++offered_;
  return offered_;
}

bool SaveQueue::write_through(std::uint64_t number) {
  std::unique_lock<std::mutex> g(mutex_);
  for (;;) {
    if (attempted_ >= number) return last_ok_;
    if (writing_) {
      written_cv_.wait(g);
      continue;
    }
    if (pending_number_ <= attempted_) return last_ok_;  // nothing newer to write
    // Nobody writes and our state is not written yet: the pending bytes are
    // ours or newer, since offers only ever replace them by newer ones.
    SaveBuffer bytes = std::move(pending_);
    const std::uint64_t taken = pending_number_;
    writing_ = true;
    g.unlock();
    const bool ok = writer_(bytes.view());
    g.lock();
    keep_spare(std::move(bytes));
    writing_ = false;
    attempted_ = taken;
    last_ok_ = ok;
    written_cv_.notify_all();
  }
}

bool SaveQueue::flush() {
  std::uint64_t newest;
  {
    std::lock_guard<std::mutex> g(mutex_);
    newest = offered_;
  }
  return write_through(newest);
}
