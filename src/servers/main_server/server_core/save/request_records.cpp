// request_records.cpp -- request records and a movie's list of them.
#include "request_records.h"

#include "movie.h"

#include <limits>

namespace {

// Written in place of a server name when no server has been chosen.
constexpr const char* kNotChosen = "not chosen";
constexpr long long kMin64 = std::numeric_limits<long long>::min();
constexpr long long kMax64 = std::numeric_limits<long long>::max();

// A time that converts to kInvalidTime is written as -1.
void write_time(SaveWriter& w, std::int64_t t) {
  const std::int64_t saved = sched::to_save_seconds(t);
  w.value(static_cast<long long>(saved == sched::kInvalidTime ? -1 : saved));
}

// The full 64-bit range is accepted; -1 becomes kInvalidTime, and any other value goes through
// from_save_seconds.
bool read_time(SaveReader& r, std::int64_t& out, const char* what) {
  long long v = 0;
  if (!r.integer(v, kMin64, kMax64, what)) return false;
  out = v == -1 ? sched::kInvalidTime : sched::from_save_seconds(v);
  return true;
}

}  // namespace

// The field order must match read_request. The record ends with an empty line, and any further
// empty lines are skipped by at_list_end.
void write_request(SaveWriter& w, const Request& r) {
  SaveWriter::Deeper deeper(w);
  w.value(static_cast<long long>(r.id));
  write_time(w, r.request_time);
  write_time(w, r.play_time);
  w.value(static_cast<long long>(r.requestor_id));
  w.line(r.system_chosen ? r.system_chosen->name : kNotChosen);
  w.value(static_cast<long long>(r.fixed));
  w.value(r.priority.base);
  w.value(r.priority.time_weight);
  w.value(r.priority.spare);
  w.empty();
}

// Any id is accepted here, because range problems are settled when the request is queued.
bool read_request(SaveReader& r, Request& out, const ServerRegistry& servers) {
  long long id = 0;
  std::string chosen;
  if (!r.integer(id, kMin64, kMax64, "request id") ||
      !read_time(r, out.request_time, "request time") ||
      !read_time(r, out.play_time, "play time") ||
      !r.integer(out.requestor_id, "requester id") || !r.text(chosen, "chosen server") ||
      !r.integer(out.fixed, "fixed flag") || !r.real(out.priority.base, "priority base") ||
      !r.real(out.priority.time_weight, "time weight") ||
      !r.real(out.priority.spare, "priority spare"))
    return false;
  // An id outside 1 to kMax, such as 0 or -5, becomes 0, which queue_loaded_requests later
  // replaces with a free id.
  out.id = id >= 1 && id <= sched::RequestIds::kMax ? static_cast<long>(id) : 0;
  out.system_chosen = chosen == kNotChosen ? nullptr : servers.find(ServerKind::video, chosen);
  // The computed priority value is not saved, so it starts at 0 after loading.
  out.priority.value = 0;
  return true;
}

void write_registration_list(SaveWriter& w, const RequestQueue& q, const movie& m) {
  write_registration_list(w, q.of_movie(&m));
}

void write_registration_list(SaveWriter& w, const std::vector<Request*>& requests) {
  w.open_list("registration_list");
  for (const Request* r : requests) {
    write_request(w, *r);
    w.empty();
  }
  w.close_list();
}

// Each record is parsed into its own Request; one that fails partway is discarded, while those
// read before it stay in out.
bool read_request_records(SaveReader& r, const ServerRegistry& servers,
                          std::vector<std::unique_ptr<Request>>& out) {
  if (!r.skip_line("\"{ registration_list\"")) return false;
  while (!r.at_list_end()) {
    auto req = std::make_unique<Request>();
    if (!read_request(r, *req, servers)) return false;  // a record read in part is dropped
    out.push_back(std::move(req));
  }
  return !r.failed();
}

// Every request is appended straight after its id check, so a duplicate within the same list is
// caught by q.find. If two saved requests both have id 7, the second is given q.lowest_free_id().
void queue_loaded_requests(RequestQueue& q, movie& m, std::vector<std::unique_ptr<Request>> requests,
                           std::vector<std::string>& notes) {
  for (auto& req : requests) {
    req->associated_movie = &m;
    req->movie_name = m.get_movie_name();
    // A request with either time missing is dropped before its id is considered, so it never takes
    // an id.
    if (req->request_time == sched::kInvalidTime || req->play_time == sched::kInvalidTime) {
      notes.push_back("Request " + std::to_string(req->id) + " for movie " +
                      m.get_movie_name() + " has no time: dropped");
      continue;
    }
    if (req->id == 0 || q.find(req->id)) {
      const long fresh = q.lowest_free_id();
      notes.push_back("Request id " + std::to_string(req->id) + " for movie " +
                      m.get_movie_name() + " is taken: it becomes " + std::to_string(fresh));
      req->id = fresh;
    }
    q.append(std::move(req));
  }
}

// The requests that were read are queued even when the list is broken, and the return value still
// reports the fault.
bool read_registration_list(SaveReader& r, RequestQueue& q, movie& m,
                            const ServerRegistry& servers, std::vector<std::string>& notes) {
  std::vector<std::unique_ptr<Request>> read;
  const bool whole = read_request_records(r, servers, read);
  queue_loaded_requests(q, m, std::move(read), notes);
  return whole;
}
