// owners_format.cpp -- reading the players-owners file's lines.
#include "owners_format.h"

#include "text_lines.h"

namespace pgfiles {

bool split_owner_line(const std::string& line, std::string& player, std::string& owner) {
  // Splits at the last ':', so "a:b:carol" gives player "a:b" and owner "carol".
  auto colon = line.rfind(':');
  if (colon == std::string::npos) return false;
  player = line.substr(0, colon);
  owner = line.substr(colon + 1);
  return true;
}

size_t find_player_line(const std::vector<std::string>& lines, const std::string& player) {
  std::string name, owner;
  for (size_t i = 0; i < lines.size(); ++i)
    if (split_owner_line(lines[i], name, owner) && name == player) return i;
  return lines.size();
}

OwnersIndex::OwnersIndex(const std::string& content, Trace trace) : trace_(std::move(trace)) {
  std::string player, owner;
  for (const auto& line : split_lines(content))
    if (split_owner_line(line, player, owner)) owners_.emplace(player, owner);
}

OwnersIndex OwnersIndex::unreadable(Outcome failure, Trace trace) {
  OwnersIndex index;
  index.unreadable_ = std::move(failure);
  index.trace_ = std::move(trace);
  return index;
}

Outcome OwnersIndex::owner_of(const std::string& player, std::string& owner) const {
  owner.clear();
  if (trace_) trace_("Looking for player " + player + " owner");
  // The read failure is answered before any lookup, so every player gets the same failure.
  if (!unreadable_.ok()) return unreadable_;
  auto it = owners_.find(player);
  if (it == owners_.end())
    return Outcome::failure(kNoSuchPlayer, "Player not found in player's owner file");
  owner = it->second;
  if (trace_) trace_("Player " + player + " owner found: " + owner);
  return Outcome::success();
}

}  // namespace pgfiles
