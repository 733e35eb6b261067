// tree_records.cpp -- directory and movie records.
#include "tree_records.h"

// write and read go through the same fields in the same order: name, owner, rights, weight,
// status, then the registration list when requests are given. A change to one must be mirrored in
// the other.
class MovieRecord {
 public:
  static void write(SaveWriter& w, const movie& m, const RequestQueue* requests) {
    // The Deeper guard puts this record one level below the caller's for as long as write runs.
    SaveWriter::Deeper deeper(w);
    w.line(m.name_);
    w.value(static_cast<long long>(m.owner_id_));
    w.value(static_cast<long long>(m.access_rights_));
    w.value(m.admin_weight_);
    w.value(static_cast<long long>(m.status_));
    if (requests) write_registration_list(w, *requests, m);
  }
  static bool read(SaveReader& r, movie& m, RequestLoad* requests) {
    // The && chain stops at the first field that fails. Fields read before that point stay set in
    // m. The registration list is read only when requests is non-null.
    return r.text(m.name_, "movie name") && r.integer(m.owner_id_, "movie owner") &&
           r.integer(m.access_rights_, "movie access rights") &&
           r.real(m.admin_weight_, "movie weight") && r.integer(m.status_, "movie status") &&
           (!requests || read_registration_list(r, requests->queue, m, requests->servers,
                                                requests->notes));
  }
};

void write_movie(SaveWriter& w, const movie& m, const RequestQueue* requests) {
  MovieRecord::write(w, m, requests);
}
bool read_movie(SaveReader& r, movie& m, RequestLoad* requests) {
  return MovieRecord::read(r, m, requests);
}

void write_directory(SaveWriter& w, const directory& d, const RequestQueue* requests) {
  // The directories list is written before the movies list, and each entry is followed by an empty
  // line. read_lists expects exactly this order.
  SaveWriter::Deeper deeper(w);
  if (d.get_name().empty())
    w.line("root");
  else
    w.line(d.get_name());
  w.value(static_cast<long long>(d.get_owner_id()));
  w.value(static_cast<long long>(d.get_access_rights()));
  w.open_list("directories");
  for (const auto& sub : d.subdirs()) {
    write_directory(w, *sub, requests);
    w.empty();
  }
  w.close_list();
  w.open_list("movies");
  for (const auto& m : d.movies()) {
    write_movie(w, *m, requests);
    w.empty();
  }
  w.close_list();
}

namespace {

// All three fields are read before anything is set, so a failure leaves d unchanged. The root
// ignores the name it reads and keeps its own.
bool read_fields(SaveReader& r, directory& d) {
  std::string name;
  int owner = 0, rights = 0;
  if (!r.text(name, "directory name") || !r.integer(owner, "directory owner") ||
      !r.integer(rights, "directory access rights"))
    return false;
  if (!d.is_root()) d.set_name(name);
  d.set_owner_and_rights(owner, rights);
  return true;
}

// Each list opens with a header line taken by raw_line. Subdirectories recurse depth-first. The
// final !r.failed() reports a fault that happened while ending the movies list.
bool read_lists(SaveReader& r, directory& d, RequestLoad* requests) {
  std::string header;
  if (!r.raw_line(header, "\"{ directories\"")) return false;
  while (!r.at_list_end()) {
    auto child = std::make_unique<directory>("", &d, 0, 0);
    if (!read_fields(r, *child)) return false;  // a directory without its fields is dropped
    // Attached once its fields are read, so that its complete children
    // survive a fault further on.
    directory* kept = d.adopt_subdir(std::move(child));
    if (!read_lists(r, *kept, requests)) return false;
  }
  if (!r.raw_line(header, "\"{ movies\"")) return false;
  while (!r.at_list_end()) {
    auto m = std::make_unique<movie>();
    if (!read_movie(r, *m, requests)) {
      // A movie read in part is dropped, and so are the requests it read.
      if (requests)
        for (Request* q : requests->queue.of_movie(m.get())) requests->queue.remove(q);
      return false;
    }
    d.adopt_movie(std::move(m));
  }
  return !r.failed();
}

}  // namespace

bool read_directory(SaveReader& r, directory& d, RequestLoad* requests) {
  return read_fields(r, d) && read_lists(r, d, requests);
}
