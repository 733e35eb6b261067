// save_queue.cpp -- one writer at a time, newest state first; a state that
// begins while nothing is written, after a large one, is written as it is
// formatted.
#include "save_queue.h"

#include <pthread.h>
#include <algorithm>
#include <signal.h>

// Everything below is guarded by the queue's mutex, except the bytes of
// the pieces (written once by the formatting thread before they are handed
// over, then only read) and the output while one thread owns it: the helper
// while helper_busy, then the edge that finishes.
struct SaveQueue::Job {
  SaveBuffer bytes;
  std::uint64_t number = 0;  // once offered
  std::uint64_t tag = 0;
  bool offered = false;
  // A streamed state only:
  bool streamed = false;
  bool abandoned = false;                // dropped unoffered: its file goes
  std::vector<std::string_view> filled;  // its pieces formatted so far
  std::size_t written = 0;               // of them, those handed to the file
  std::unique_ptr<Output> out;           // once created
  bool helper_busy = false;              // the helper works on it unlocked
  bool finishing = false;                // an edge has taken it over
};

SaveQueue::Save::Save(Save&& other) noexcept
    : queue_(other.queue_), job_(std::move(other.job_)) {}

SaveQueue::Save::~Save() {
  if (job_) queue_->abandon(job_);
}

SaveBuffer& SaveQueue::Save::bytes() { return job_->bytes; }

SaveQueue::SaveQueue(Opener open, std::size_t stream_from)
    : open_(std::move(open)), stream_from_(stream_from) {
  // The helper takes no signal: they belong to the thread that waits for
  // them, so it starts with every signal blocked.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    helper_ = std::thread([this] { helper(); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

SaveQueue::~SaveQueue() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    stop_ = true;
  }
  work_cv_.notify_all();
  helper_.join();
}

void SaveQueue::keep_spare(SaveBuffer b) {
  if (b.capacity() > spare_.capacity()) spare_ = std::move(b);
}

SaveQueue::Save SaveQueue::begin() {
  auto job = std::make_shared<Job>();
  std::lock_guard<std::mutex> g(mutex_);
  job->bytes = std::move(spare_);
  job->bytes.clear();
  // Only a state that no write is ahead of can go to the disk as it is
  // formatted: one write at a time, and nothing older left to write. The
  // state before it tells how large this one will be.
  if (!writing_ && !pending_ && offered_size_ >= stream_from_) {
    job->streamed = true;
    writing_ = true;
    streamed_ = job;
    Job* j = job.get();
    job->bytes.stream_to([this, j](std::string_view piece) {
      std::lock_guard<std::mutex> lock(mutex_);
      j->filled.push_back(piece);
      work_cv_.notify_one();
    });
    work_cv_.notify_one();  // it creates the file meanwhile
  }
  return Save(*this, std::move(job));
}

std::uint64_t SaveQueue::offer(Save save, std::uint64_t tag) {
  std::shared_ptr<Job> job = std::move(save.job_);
  const std::string_view last = job->bytes.end_stream();
  const std::size_t size = job->bytes.size();
  std::lock_guard<std::mutex> g(mutex_);
  job->number = ++offered_;
  job->tag = tag;
  offered_size_ = size;
  job->offered = true;
  if (job->streamed) {
    if (!last.empty()) job->filled.push_back(last);
    work_cv_.notify_one();
  } else {
    if (pending_) keep_spare(std::move(pending_->bytes));  // a state nobody wrote: the new one holds it
    pending_ = std::move(job);
  }
  return offered_;
}

void SaveQueue::abandon(const std::shared_ptr<Job>& job) {
  job->bytes.end_stream();
  std::lock_guard<std::mutex> g(mutex_);
  if (job->streamed) {
    job->abandoned = true;  // the helper removes its file: no file work here
    work_cv_.notify_one();
  } else {
    keep_spare(std::move(job->bytes));
  }
}

bool SaveQueue::helper_has_work() const {
  if (!streamed_) return false;
  const Job& j = *streamed_;
  if (j.helper_busy || j.finishing) return false;
  return j.abandoned || !j.out || j.written < j.filled.size();
}

void SaveQueue::helper() {
  std::unique_lock<std::mutex> g(mutex_);
  for (;;) {
    work_cv_.wait(g, [this] { return stop_ || helper_has_work(); });
    if (stop_) return;
    const std::shared_ptr<Job> j = streamed_;
    if (j->abandoned) {
      std::unique_ptr<Output> out = std::move(j->out);
      j->helper_busy = true;
      g.unlock();
      out.reset();
      g.lock();
      streamed_.reset();
      writing_ = false;
      keep_spare(std::move(j->bytes));
      written_cv_.notify_all();
      continue;
    }
    j->helper_busy = true;
    if (!j->out) {
      g.unlock();
      std::unique_ptr<Output> out = open_();
      g.lock();
      j->out = std::move(out);
    } else {
      const std::string_view piece = j->filled[j->written++];
      g.unlock();
      j->out->write(piece);
      g.lock();
    }
    j->helper_busy = false;
    if (j->finishing) written_cv_.notify_all();  // its edge waits for us
  }
}

void SaveQueue::finish_streamed(std::unique_lock<std::mutex>& g) {
  const std::shared_ptr<Job> j = streamed_;
  j->finishing = true;  // from here the helper leaves it alone
  written_cv_.wait(g, [&j] { return !j->helper_busy; });
  const std::vector<std::string_view> rest(
      j->filled.begin() + static_cast<std::ptrdiff_t>(j->written), j->filled.end());
  j->written = j->filled.size();
  std::unique_ptr<Output> out = std::move(j->out);
  g.unlock();
  if (!out) out = open_();  // the helper had not come to it
  for (std::string_view piece : rest) out->write(piece);
  const bool ok = out->finish();
  const std::string why = ok ? std::string() : out->failure();
  out.reset();
  g.lock();
  streamed_.reset();
  writing_ = false;
  ended(j, ok, why);
}

// With the mutex held: a write of job has ended. A failed state is kept
// for the next write unless a newer one waits already.
void SaveQueue::ended(const std::shared_ptr<Job>& job, bool ok, const std::string& why) {
  ++attempts_;
  attempted_ = std::max(attempted_, job->number);
  last_ok_ = ok;
  if (ok) {
    if (job->number > landed_) {
      landed_ = job->number;
      landed_tag_ = job->tag;
    }
    keep_spare(std::move(job->bytes));
  } else {
    last_failure_ = why.empty() ? "the save file could not be written" : why;
    if (!pending_ && job->number > landed_) {
      job->streamed = false;
      pending_ = job;
    } else {
      keep_spare(std::move(job->bytes));
    }
  }
  written_cv_.notify_all();
}

bool SaveQueue::write_through(std::uint64_t number) {
  std::unique_lock<std::mutex> g(mutex_);
  const std::uint64_t seen = attempts_;
  for (;;) {
    if (landed_ >= number) return true;
    // A write that held it failed while this call waited.
    if (attempts_ > seen && attempted_ >= number && !last_ok_) return false;
    // A streamed state that is complete: whichever edge comes first
    // finishes its file.
    if (streamed_ && streamed_->offered && !streamed_->finishing) {
      finish_streamed(g);
      continue;
    }
    if (writing_) {
      written_cv_.wait(g);
      continue;
    }
    if (!pending_) return false;  // never offered
    // Nobody writes and our state is not written yet: the pending bytes are
    // ours or newer, since offers only ever replace them by newer ones.
    const std::shared_ptr<Job> j = std::move(pending_);
    writing_ = true;
    g.unlock();
    bool ok;
    std::string why;
    {
      std::unique_ptr<Output> out = open_();
      for (std::string_view piece : j->bytes.pieces()) out->write(piece);
      ok = out->finish();
      if (!ok) why = out->failure();
    }
    g.lock();
    writing_ = false;
    ended(j, ok, why);
  }
}

bool SaveQueue::await_landed(std::uint64_t number, std::chrono::steady_clock::time_point until) {
  std::unique_lock<std::mutex> g(mutex_);
  written_cv_.wait_until(g, until, [&] { return landed_ >= number; });
  return landed_ >= number;
}

std::uint64_t SaveQueue::newest() const {
  std::lock_guard<std::mutex> g(mutex_);
  return offered_;
}

bool SaveQueue::landed(std::uint64_t number) const {
  std::lock_guard<std::mutex> g(mutex_);
  return landed_ >= number;
}

bool SaveQueue::unlanded() const {
  std::lock_guard<std::mutex> g(mutex_);
  return landed_ < offered_;
}

std::uint64_t SaveQueue::landed_tag() const {
  std::lock_guard<std::mutex> g(mutex_);
  return landed_tag_;
}

std::string SaveQueue::last_failure() const {
  std::lock_guard<std::mutex> g(mutex_);
  return last_failure_;
}

bool SaveQueue::flush() {
  std::uint64_t newest;
  {
    std::lock_guard<std::mutex> g(mutex_);
    newest = offered_;
  }
  return write_through(newest);
}
