// loader_fuzz.cpp -- the main server's save-file loader: whatever it keeps
// of a file hangs together (every listed copy is its server's and counts
// its holders, every request's movie is in the tree), saves and loads back
// to the same bytes, and survives what the server then does with it:
// unregistering every server, listing every request and saving again.
#include "catalogue.h"
#include "remote_work.h"
#include "save_frame.h"
#include "server_records.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void walk(const directory& d, std::set<const movie*>& movies) {
  for (const auto& m : d.movies()) movies.insert(m.get());
  for (const auto& sub : d.subdirs()) walk(*sub, movies);
}

// Every movie's copies are records of its servers that list the movie, once
// per holder; every request names a movie of the tree or none.
void check_links(const Catalogue& cat) {
  std::set<const movie*> movies;
  walk(*cat.root, movies);
  std::map<const StoredFile*, int> holders;
  for (const movie* m : movies) {
    for (ServerKind kind : {ServerKind::video, ServerKind::archive}) {
      const auto& list = kind == ServerKind::video ? m->get_file_list() : m->get_archive_list();
      for (const StoredFile* f : list) {
        require(f->server && f->server->kind == kind && f->server->find_serial(f->serial) == f);
        require(cat.servers.find(kind, f->server->name) != nullptr);
        bool lists_movie = false;
        for (const movie* held : f->movies) lists_movie = lists_movie || held == m;
        require(lists_movie);
        ++holders[f];
      }
    }
  }
  for (ServerKind kind : {ServerKind::video, ServerKind::archive})
    for (const auto& s : cat.servers.list(kind))
      for (const auto& f : s->files) {
        require(f->refs == holders[f.get()]);
        for (const movie* m : f->movies) require(movies.count(m) == 1);
      }
  for (const auto& r : cat.requests.list())
    require(!r->associated_movie || movies.count(r->associated_movie) == 1);
}

std::size_t list_requests(const Catalogue& cat) {
  std::size_t bytes = 0;
  for (const auto& r : cat.requests.list()) {
    bytes += request_movie_name(*r).size();
    if (r->associated_movie && r->associated_movie->get_description())
      bytes += r->associated_movie->get_description()->name.size();
    if (r->system_chosen) bytes += r->system_chosen->name.size();
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Catalogue cat;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  load_state(in, cat);
  mark_invalid_copies(cat.servers);
  check_links(cat);

  const std::string saved = format_state(cat);
  Catalogue back;
  std::istringstream again(saved);
  require(load_state(again, back).complete);
  require(format_state(back) == saved);

  list_requests(cat);
  for (ServerKind kind : {ServerKind::video, ServerKind::archive})
    while (!cat.servers.list(kind).empty()) {
      auto s = cat.servers.take(kind, cat.servers.list(kind).front()->name);
      detach_all_files(*s);
      cat.retired.push_back(std::move(s));
    }
  check_links(cat);
  list_requests(cat);
  format_state(cat);
  return 0;
}
