// owners_format.h -- the players-owners file's lines ("player:owner") as
// plain text, and the index of owners read once at start-up.
#pragma once

#include "outcome.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace pgfiles {

// Splits an owner line at its last ':' (owner names never hold one, player
// names may). False for a line without ':'.
bool split_owner_line(const std::string& line, std::string& player, std::string& owner);

// The index of the first line of player, or lines.size() when none.
size_t find_player_line(const std::vector<std::string>& lines, const std::string& player);

inline std::string owner_line(const std::string& player, const std::string& owner) {
  return player + ":" + owner;
}

// The owners of a whole file, read once, so that start-up asks for each of
// its players in constant time. The first line of a player holds.
class OwnersIndex {
 public:
  OwnersIndex() = default;
  OwnersIndex(const std::string& content, Trace trace);
  // An index of a file that could not be read: every answer is failure.
  static OwnersIndex unreadable(Outcome failure, Trace trace);

  // Success with the owner, 7 when the player has no line, or the failure
  // to read the file.
  Outcome owner_of(const std::string& player, std::string& owner) const;

 private:
  std::unordered_map<std::string, std::string> owners_;
  Outcome unreadable_;  // success when the file was read
  Trace trace_;
};

}  // namespace pgfiles
