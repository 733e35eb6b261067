// catalogue_fixture.h -- records a test puts in a catalogue before it is
// saved for a server to load.
#pragma once

#include "catalogue.h"

#include <memory>
#include <string>

namespace ms {

// An idle video server of that name, bound as reference, with capacity
// megabytes all free.
inline StorageServer& add_video_server(Catalogue& cat, const std::string& name,
                                       const std::string& reference, std::int64_t capacity) {
  auto v = std::make_unique<StorageServer>();
  v->kind = ServerKind::video;
  v->name = name;
  v->reference = reference;
  v->total_capacity = v->current_capacity = capacity;
  StorageServer& s = *v;
  cat.servers.videos.push_back(std::move(v));
  return s;
}

}  // namespace ms
