// request.cpp -- the request queue and the locked-movies list.
#include "request.h"

#include "movie.h"

#include <algorithm>

// Each append ranks after every earlier one: starting from 0, two appends get ranks 1 and 2, and a
// later append_newest gets -1, so among equal play times it stands first.
bool RequestQueue::append(std::unique_ptr<Request> r) { return add(std::move(r), last_rank_ + 1); }

bool RequestQueue::append_newest(std::unique_ptr<Request> r) {
  return add(std::move(r), first_rank_ - 1);
}

bool RequestQueue::add(std::unique_ptr<Request> r, std::int64_t tie_rank) {
  // A null request, or an id that the id set will not take (already used or out of range), is
  // refused; r is then destroyed here.
  if (!r || !ids_.take(r->id)) return false;
  r->tie_rank = tie_rank;
  if (tie_rank > last_rank_) last_rank_ = tie_rank;
  if (tie_rank < first_rank_) first_rank_ = tie_rank;
  r->serial = next_serial_++;
  const long id = r->id;
  list_.push_back(std::move(r));
  // A std::list iterator stays valid when other elements are inserted or erased, so the map can
  // keep it until this request is removed.
  by_id_[id] = std::prev(list_.end());
  return true;
}

Request* RequestQueue::find(long id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second->get();
}

Request* RequestQueue::find(long id, std::uint64_t serial) const {
  Request* r = find(id);
  return r && r->serial == serial ? r : nullptr;
}

std::unique_ptr<Request> RequestQueue::remove(const Request* r) {
  if (!r) return nullptr;
  auto it = by_id_.find(r->id);
  // Only the very object queued under that id is taken out; a different request that now holds the
  // same id is left alone.
  if (it == by_id_.end() || it->second->get() != r) return nullptr;
  std::unique_ptr<Request> out = std::move(*it->second);
  list_.erase(it->second);
  by_id_.erase(it);
  // The id is freed only once the request is out of both the list and the map.
  ids_.release(out->id);
  return out;
}

namespace {
void in_play_time_order(std::vector<Request*>& v) {
  std::sort(v.begin(), v.end(), [](const Request* a, const Request* b) {
    // Earlier play time first; equal times fall back to tie_rank, so rank -1 comes before rank 1.
    return a->play_time != b->play_time ? a->play_time < b->play_time : a->tie_rank < b->tie_rank;
  });
}
}  // namespace

std::vector<Request*> RequestQueue::of_movie(const movie* m) const {
  std::vector<Request*> out;
  if (!m) return out;
  for (const auto& r : list_)
    if (r->associated_movie == m) out.push_back(r.get());
  in_play_time_order(out);
  return out;
}

std::unordered_map<const movie*, std::vector<Request*>> RequestQueue::by_movie() const {
  std::unordered_map<const movie*, std::vector<Request*>> out;
  for (const auto& r : list_)
    if (r->associated_movie) out[r->associated_movie].push_back(r.get());
  for (auto& [m, v] : out) in_play_time_order(v);
  return out;
}

std::vector<RequestQueue::Ticket> RequestQueue::tickets() const {
  std::vector<Ticket> out;
  out.reserve(list_.size());
  for (const auto& r : list_) out.push_back({r->id, r->serial});
  return out;
}

void LockedMovies::move_to_end(movie* m) {
  // Removing first keeps each movie in the list at most once.
  remove(m);
  list_.push_back(m);
}

void LockedMovies::remove(const movie* m) {
  list_.erase(std::remove(list_.begin(), list_.end(), m), list_.end());
}

bool LockedMovies::contains(const movie* m) const {
  return std::find(list_.begin(), list_.end(), m) != list_.end();
}

void forget_movie(RequestQueue& q, LockedMovies& locked, movie* m) {
  for (const auto& r : q.list())
    if (r->associated_movie == m) {
      // The name is copied before the pointer is cleared, so request_movie_name still has a name
      // for this request.
      r->movie_name = m->get_movie_name();
      r->associated_movie = nullptr;
    }
  locked.remove(m);
}

std::string request_movie_name(const Request& r) {
  return r.associated_movie ? r.associated_movie->get_movie_name() : r.movie_name;
}
