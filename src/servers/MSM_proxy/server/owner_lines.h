// owner_lines.h -- the owners that the players-owners file names, read once
// at start-up: one line "player:owner" per player.
#pragma once

#include <map>
#include <string>

// Player name to owner for every line of text that holds a colon. The owner
// is what follows the last colon (user names hold none), the player what
// precedes it; of two lines for one player the first counts.
std::map<std::string, std::string> owners_of(const std::string& text);
