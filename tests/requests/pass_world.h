// pass_world.h -- the catalogue a scheduler pass is watched over, end to end
// in pass_questions_test and measured in bench/scheduler_pass_bench: a full
// video server whose copies have their other copies on two archives, and
// the requested movie on a third.
#pragma once

#include "catalogue.h"
#include "save_frame.h"
#include "stored_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pass_world {

constexpr std::int64_t kMB = 1048576;

struct World {
  std::vector<std::string> tapes;  // the gateways of tape0, tape1, tape2
  int copies = 0;                  // the movies on vfs1
  std::int64_t spare_mb = 0;       // vfs1's room beside them
  std::int64_t harbour_bytes = 0;  // the requested movie's size
  std::int32_t harbour_mb = 0;     // the length of its copy on tape0
};

inline MovieDescription description(const std::string& name, std::int64_t bytes) {
  MovieDescription d;
  d.name = name;
  d.format = "MPEG1";
  d.streams.resize(1);
  d.streams[0].rate = 1500000;
  d.streams[0].playsize = StreamSize::of_bytes(bytes);
  return d;
}

// Records of one movie's copy on a server.
inline void store(StorageServer& s, movie* m, std::int32_t mb, bool video) {
  auto f = std::make_unique<StoredFile>(m->get_movie_name());
  f->length = mb;
  f->movies.push_back(m);
  StoredFile* kept = s.add_file(std::move(f));
  if (video)
    m->add_to_file_list(kept);
  else
    m->add_to_archive_list(kept);
}

// The save file: tape0 holds harbour; vfs1 holds m0, m1, ... (1 MB each,
// priority 0), whose other copies are on tape1 (even) and tape2 (odd).
inline std::string catalogue_file(const World& w) {
  Catalogue cat;
  std::vector<std::unique_ptr<StorageServer>> archives;
  for (std::size_t i = 0; i < w.tapes.size(); ++i) {
    auto as = std::make_unique<StorageServer>();
    as->kind = ServerKind::archive;
    as->name = "tape" + std::to_string(i);
    as->reference = w.tapes[i];
    archives.push_back(std::move(as));
  }
  auto vfs = std::make_unique<StorageServer>();
  vfs->kind = ServerKind::video;
  vfs->name = "vfs1";
  vfs->reference = "filegate";
  vfs->total_capacity = w.copies + w.spare_mb;
  movie* harbour = cat.root->adopt_movie(std::make_unique<movie>("harbour"));
  harbour->set_access_rights(1, 0);
  harbour->set_description(description("harbour", w.harbour_bytes));
  harbour->set_admin_weight(0.5f);
  store(*archives[0], harbour, w.harbour_mb, false);
  for (int i = 0; i < w.copies; ++i) {
    const std::string name = "m" + std::to_string(i);
    movie* m = cat.root->adopt_movie(std::make_unique<movie>(name));
    m->set_description(description(name, kMB));
    store(*vfs, m, 1, true);
    store(*archives[1 + i % 2], m, 1, false);
  }
  vfs->calculate_capacity();
  for (auto& as : archives) cat.servers.archives.push_back(std::move(as));
  cat.servers.videos.push_back(std::move(vfs));
  return format_state(cat);
}

}  // namespace pass_world
