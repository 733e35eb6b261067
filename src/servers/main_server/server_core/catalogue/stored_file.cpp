// stored_file.cpp -- stored-copy records.
#include "stored_file.h"

#include "trace.h"

#include <algorithm>
#include <atomic>

namespace {
// Shared by all records of the process and started at 1, so no record gets serial 0.
std::atomic<std::uint64_t> next_serial{1};
}

StoredFile::StoredFile(std::string stored_name)
    : serial(next_serial.fetch_add(1)), name(std::move(stored_name)) {}

StoredFile::~StoredFile() { trace_end(); }

void StoredFile::trace_end() {
  // The flag lets the line out once, whichever of the removal and the destructor calls first.
  if (!on_video || end_traced_) return;
  end_traced_ = true;
  trace("<~file_on_VFS>");
}

int StoredFile::lock(std::int64_t t) {
  if (is_locked()) return -1;
  status |= copy_status::locked;
  lock_time = t;
  return 0;
}

int StoredFile::unlock() {
  if (!is_locked()) return -1;
  status &= ~copy_status::locked;
  return 0;
}

int StoredFile::set_associated_movie(movie* m, float weight, std::int32_t length_from_movie) {
  // A movie already listed still raises the priority, but returns -1 and leaves the length.
  if (std::find(movies.begin(), movies.end(), m) != movies.end()) {
    if (weight > priority) priority = weight;
    return -1;
  }
  // Only the first movie sets the length.
  if (movies.empty()) length = length_from_movie;
  if (weight > priority) priority = weight;
  movies.push_back(m);
  return 0;
}

int StoredFile::unset_associated_movie(movie* m) {
  auto it = std::find(movies.begin(), movies.end(), m);
  if (it == movies.end()) return -1;
  movies.erase(it);
  return 0;
}
