// transfers.cpp -- the ends of transfers, read from the catalogue's copies.
#include "transfers.h"

#include <algorithm>

namespace rnd {

// The first copy listed on t.to decides. None there means ended. Otherwise the copy must no longer
// be uploading and no copy may be listed on t.from. For example, a transfer V1→V2 with copies {V1
// complete, V2 uploading} has not ended. With only {V2 complete} listed, it has ended.
bool transfer_ended(const Transfer& t, const std::vector<Copy>& copies) {
  auto on = [&](const std::string& server) {
    return std::find_if(copies.begin(), copies.end(),
                        [&](const Copy& c) { return c.server == server; });
  };
  const auto target = on(t.to);
  if (target == copies.end()) return true;
  return !target->uploading && on(t.from) == copies.end();
}

void Transfers::started(const Transfer& t) { running_.push_back(t); }

// Drops each running transfer of movie whose target or source is server. The ok answer shows the
// server held no copy, so those transfers had ended.
void Transfers::copied(const std::string& movie, const std::string& server) {
  running_.erase(std::remove_if(running_.begin(), running_.end(),
                                [&](const Transfer& t) {
                                  return t.movie == movie && (t.to == server || t.from == server);
                                }),
                 running_.end());
}

// Drops each running transfer of movie that transfer_ended judges over, given copies. Transfers of
// other movies stay.
void Transfers::seen(const std::string& movie, const std::vector<Copy>& copies) {
  running_.erase(std::remove_if(running_.begin(), running_.end(),
                                [&](const Transfer& t) {
                                  return t.movie == movie && transfer_ended(t, copies);
                                }),
                 running_.end());
}

// Every transfer of the movie goes, whatever its servers.
void Transfers::removed(const std::string& movie) {
  running_.erase(std::remove_if(running_.begin(), running_.end(),
                                [&](const Transfer& t) { return t.movie == movie; }),
                 running_.end());
}

// Several transfers of one movie give one name, in the set's sorted order.
std::set<std::string> Transfers::movies() const {
  std::set<std::string> out;
  for (const Transfer& t : running_) out.insert(t.movie);
  return out;
}

}  // namespace rnd
