// movie.cpp -- the movie's own rules: access, description checks, sizes,
// status from its copies, its copy lists.
#include "movie.h"

#include "stored_file.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

// Returns the first fault found, with what in front of it, such as "the name holds a line end".
// Line ends are checked first, so "\tA\n" reports the line end. Empty text passes.
std::optional<std::string> field_problem(const std::string& what, const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos) return what + " holds a line end";
  if (!text.empty() && (text[0] == ' ' || text[0] == '\t'))
    return what + " starts with a blank or tab";
  return std::nullopt;
}

}  // namespace

// fetch_add hands back the value from before the increment, so the first movie gets 1 and the next
// gets 2. Because the counter is atomic, movies built on different threads never get the same
// number.
std::uint64_t movie::new_serial() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

// Checks the name, the format and the info, then each stream in list order, and returns only the
// first phrase found.
std::optional<std::string> description_problem(const MovieDescription& d) {
  using Field = std::pair<const char*, const std::string*>;
  for (const Field& f : {Field{"the name", &d.name}, Field{"the format", &d.format},
                         Field{"the info", &d.info}})
    if (auto p = field_problem(f.first, *f.second)) return p;
  for (const auto& b : d.streams) {
    // This test runs before the stream's own field checks, so an info of "}" is reported as such
    // even though it would pass them.
    if (b.info == "}") return std::string("a stream's info is \"}\"");
    for (const Field& f : {Field{"a stream's info", &b.info},
                           Field{"a stream's spare text", &b.spare_text},
                           Field{"a stream's source address", &b.source_ip}})
      if (auto p = field_problem(f.first, *f.second)) return p;
  }
  return std::nullopt;
}

std::int32_t first_stream_megabytes(const MovieDescription& d) {
  // Only the first stream counts. For example, high 0 and low 3145728 gives 3. A constant size
  // gives 0 through megabytes().
  return d.streams.empty() ? 0 : d.streams[0].playsize.megabytes();
}

float reported_length(const MovieDescription& d) {
  // Only a missing stream or a constant size gives -1. A counted size under 1048576 bytes gives 0.
  if (d.streams.empty() || !d.streams[0].playsize.count) return -1;
  return static_cast<float>(first_stream_megabytes(d));
}

// Only copies with no bits yield 0 (idle). For example, one video copy with busy and invalid set
// gives 2|16 = 18, and the abstract bit is then cleared, leaving 2. An archive-only movie with an
// invalid copy gives 48, which becomes 32.
int movie_status_of(const std::vector<int>& video_copies, const std::vector<int>& archive_copies) {
  if (video_copies.empty() && archive_copies.empty()) return movie_status::abstract;
  // The archive bit is set only when no copy is on a video server.
  int status = video_copies.empty() ? movie_status::archive : 0;
  auto add = [&status](int bits) {
    if (bits & copy_status::busy) status |= movie_status::busy;
    if (bits & copy_status::uploading) status |= movie_status::creating;
    if (bits & copy_status::locked) status |= movie_status::locked;
    if (bits & copy_status::invalid) status |= movie_status::abstract;
  };
  for (int b : video_copies) add(b);
  for (int b : archive_copies) add(b);
  // "Abstract" survives only alone.
  if (status != movie_status::abstract) status &= ~movie_status::abstract;
  return status;
}

int movie::set_owner_id(int owner, int caller) {
  // The check comes before any store, so a refused call leaves the owner unchanged.
  if (caller != 0) return 13;
  owner_id_ = owner;
  return 0;
}

int movie::set_access_rights(int rights, int caller) {
  // The owner is read at call time, so after set_owner_id the new owner gains this right.
  if (caller != 0 && caller != owner_id_) return 13;
  access_rights_ = rights;
  return 0;
}

float movie::set_admin_weight(float weight) {
  const float previous = admin_weight_;
  admin_weight_ = weight;
  return previous;
}

namespace {
// Erases only the first match. On -1, both the list and the status are left untouched. The status
// changes only when this list ends up empty.
int remove_from(std::vector<StoredFile*>& list, StoredFile* f, int& status) {
  auto it = std::find(list.begin(), list.end(), f);
  if (it == list.end()) return -1;
  list.erase(it);
  if (list.empty()) status = kMovieAbstract;
  return 0;
}

// Gives one entry per listed record, in list order.
std::vector<int> bits_of(const std::vector<StoredFile*>& list) {
  std::vector<int> out;
  out.reserve(list.size());
  for (const StoredFile* f : list) out.push_back(f->status_bits());
  return out;
}
}  // namespace

void movie::add_to_file_list(StoredFile* f) {
  file_list_.push_back(f);
  // Only an abstract status changes here. Bits such as busy or locked stay until
  // calculate_movie_status runs.
  if (status_ == kMovieAbstract) status_ = kMovieIdle;
}

void movie::add_to_archive_list(StoredFile* f) {
  archive_list_.push_back(f);
  if (status_ == kMovieAbstract) status_ = kMovieIdle;
}

int movie::remove_from_file_list(StoredFile* f) { return remove_from(file_list_, f, status_); }
int movie::remove_from_archive_list(StoredFile* f) { return remove_from(archive_list_, f, status_); }

int movie::calculate_movie_status() {
  status_ = movie_status_of(bits_of(file_list_), bits_of(archive_list_));
  return status_;
}

int movie::lock_movie() {
  // Compares the whole word, so a busy movie (2) cannot be locked.
  if (status_ != movie_status::idle) return -1;
  status_ = movie_status::locked;
  return 0;
}

int movie::unlock_movie() {
  // A word of 6 (busy and locked) is not exactly locked, so it returns -1.
  if (status_ != movie_status::locked) return -1;
  status_ = movie_status::idle;
  return 0;
}

void movie::toggle_lock() {
  if (status_ == movie_status::idle)
    status_ = movie_status::locked;
  else if (status_ == movie_status::locked)
    status_ = movie_status::idle;
}

std::unique_ptr<movie> movie::copy_entry() {
  auto m = std::make_unique<movie>(name_);
  m->owner_id_ = owner_id_;
  m->access_rights_ = access_rights_;
  m->admin_weight_ = admin_weight_;
  // This also overwrites the source's own status with the recomputed one.
  m->status_ = calculate_movie_status();
  m->description_ = description_;
  // Computed once for every shared record. A movie with no description gives length 0.
  const std::int32_t length = description_ ? first_stream_megabytes(*description_) : 0;
  for (StoredFile* f : file_list_) {
    // Each record gains the reference that the new entry's list then holds.
    ++f->refs;
    f->set_associated_movie(m.get(), m->admin_weight_, length);
    m->file_list_.push_back(f);
  }
  for (StoredFile* f : archive_list_) {
    ++f->refs;
    f->set_associated_movie(m.get(), m->admin_weight_, length);
    m->archive_list_.push_back(f);
  }
  return m;
}
