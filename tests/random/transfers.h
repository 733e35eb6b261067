// transfers.h -- when the transfers the user was told had started have
// ended, told from what the catalogue lists of their movies: a transfer
// writes a line of its own only when its copy succeeded, so its end is
// read from the copies instead (the target gone, or complete with the
// source removed). Plain values: the copies as get_movie_info lists them.
#pragma once

#include "invariants.h"

#include <set>
#include <string>
#include <vector>

namespace rnd {

struct Transfer {
  std::string movie, from, to;
};

// Whether t has ended by what the catalogue lists of its movie now: the
// copy on t.to gone (it failed, or was removed after it ended), or ended
// there and the source on t.from removed after it. A copy still written on
// t.to, or one ended whose source is still listed (its removal follows the
// copy's end), has not.
bool transfer_ended(const Transfer& t, const std::vector<Copy>& copies);

// The transfers of a run that have not been seen to end.
class Transfers {
 public:
  // A transfer answered ok: its copy is listed on to from now on.
  void started(const Transfer& t);
  // A copy or a transfer of movie onto server answered ok: the server held
  // no copy of it then, so each earlier transfer of it to or from that
  // server had ended (its target gone, or its source removed).
  void copied(const std::string& movie, const std::string& server);
  // What the catalogue lists of movie now.
  void seen(const std::string& movie, const std::vector<Copy>& copies);
  // The movie is gone from the catalogue, with every copy of it.
  void removed(const std::string& movie);
  void clear() { running_.clear(); }

  const std::vector<Transfer>& running() const { return running_; }
  std::set<std::string> movies() const;

 private:
  std::vector<Transfer> running_;
};

}  // namespace rnd
