// hundred_thousand_movies.h -- the catalogue the save benchmarks measure:
// 100 directories of 1,000 movies, each with an archive copy and every
// fourth also on a video server.
#pragma once

#include "catalogue.h"
#include "stored_file.h"
#include "../tests/main_server/sample_movie.h"

#include <cstdint>
#include <memory>
#include <string>

namespace bench {

// A catalogue entry's description: one MPEG1 stream, bytes long.
inline MovieDescription description(const std::string& name, std::int64_t bytes = 99614720) {
  return sample_movie(name, "catalogue entry", bytes, "127.0.0.1", 5000);
}

// 100 directories of 1,000 movies each; every movie has a copy on the
// archive server, every fourth one also on the video server.
inline void fill(Catalogue& cat) {
  auto server = [&cat](ServerKind kind, const std::string& name) {
    auto s = std::make_unique<StorageServer>();
    s->kind = kind;
    s->name = name;
    s->reference = "gateways." + name;
    s->total_capacity = 100000000;
    s->current_capacity = 90000000;
    StorageServer* out = s.get();
    cat.servers.list(kind).push_back(std::move(s));
    return out;
  };
  StorageServer* tape = server(ServerKind::archive, "tape1");
  StorageServer* vfs = server(ServerKind::video, "vfs1");
  auto copy = [](StorageServer* s, movie* m, const std::string& name) {
    auto f = std::make_unique<StoredFile>(name);
    f->set_associated_movie(m, 0, 95);
    return s->add_file(std::move(f));
  };
  for (int k = 0; k < 100; ++k) {
    const std::string top = "shelf" + std::to_string(k);
    cat.root->create_subdir(top, 0, 1);
    directory* d = cat.root->get_subdir(top, 0);
    for (int j = 0; j < 1000; ++j) {
      auto m = std::make_unique<movie>("movie" + std::to_string(j));
      m->set_description(description(m->get_movie_name()));
      const std::string stored = top + "_" + m->get_movie_name();
      m->add_to_archive_list(copy(tape, m.get(), stored));
      if (j % 4 == 0) m->add_to_file_list(copy(vfs, m.get(), stored));
      d->insert_movie(m, 0);
    }
  }
}

}  // namespace bench
