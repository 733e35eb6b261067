// tree_records.cpp -- directory records, with the movies filed in them.
#include "tree_records.h"

#include "stored_file.h"

namespace {
// A large catalogue does not sit in the cache: ask for a later movie's
// records while this one is written.
void movie_prefetch(const movie& m) {
  __builtin_prefetch(&m);
  if (const MovieDescription* d = m.get_description()) __builtin_prefetch(d->streams.data());
  for (const StoredFile* f : m.get_archive_list()) __builtin_prefetch(f);
  for (const StoredFile* f : m.get_file_list()) __builtin_prefetch(f);
}
}  // namespace

void write_directory(SaveWriter& w, const directory& d, const RecordLinks& links) {
  SaveWriter::Deeper deeper(w);
  if (d.get_name().empty())
    w.line("root");
  else
    w.line(d.get_name());
  w.value(static_cast<long long>(d.get_owner_id()));
  w.value(static_cast<long long>(d.get_access_rights()));
  w.open_list("directories");
  for (const auto& sub : d.subdirs()) {
    write_directory(w, *sub, links);
    w.empty();
  }
  w.close_list();
  w.open_list("movies");
  const auto& movies = d.movies();
  for (std::size_t k = 0; k < movies.size(); ++k) {
    if (k + 4 < movies.size()) movie_prefetch(*movies[k + 4]);
    write_movie(w, *movies[k], links);
    w.empty();
  }
  w.close_list();
}

namespace {

bool read_fields(SaveReader& r, directory& d) {
  std::string name;
  int owner = 0, rights = 0;
  // A blank name would be saved as the root's "root": damage, not a name.
  const bool named = d.is_root() ? r.text(name, "directory name")
                                 : r.nonempty_text(name, "directory name");
  if (!named || !r.integer(owner, "directory owner") ||
      !r.integer(rights, "directory access rights"))
    return false;
  if (!d.is_root()) d.set_name(name);
  d.set_owner_and_rights(owner, rights);
  return true;
}

bool read_lists(SaveReader& r, directory& d, const RecordLinks& links) {
  if (!r.skip_line("\"{ directories\"")) return false;
  while (!r.at_list_end()) {
    auto child = std::make_unique<directory>("", &d, 0, 0);
    if (!read_fields(r, *child)) return false;  // a directory without its fields is dropped
    // Attached once its fields are read, so that its complete children
    // survive a fault further on.
    directory* kept = d.adopt_subdir(std::move(child));
    if (!read_lists(r, *kept, links)) return false;
  }
  if (!r.skip_line("\"{ movies\"")) return false;
  while (!r.at_list_end()) {
    auto m = std::make_unique<movie>();
    // A movie read in part has attached nothing: it just goes.
    if (!read_movie(r, *m, links)) return false;
    d.adopt_movie(std::move(m));
  }
  return !r.failed();
}

}  // namespace

bool read_directory(SaveReader& r, directory& d, const RecordLinks& links) {
  return read_fields(r, d) && read_lists(r, d, links);
}
