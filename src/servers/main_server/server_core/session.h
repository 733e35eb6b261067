// session.h -- login sessions: a random number the client sends back, the
// user id, and the current directory. Sessions live until the process ends
// and are never saved.
#pragma once

#include <cstdint>
#include <unordered_map>

class directory;

struct context {
  std::uint32_t number = 0;
  directory* current_dir = nullptr;
  int user_id = -1;
};

class SessionTable {
 public:
  // A new session with a random number in 1 ... 2^31 - 1 that no other
  // session has; null when no random number can be had.
  context* create_context(directory* start, int uid);
  // The session of that number, or null (0 and negatives never match).
  context* check_context(long number);
  // Every session standing in top or below it moves to to: top is a
  // subtree that has just been taken out of the tree.
  void invalidate_subtree(const directory* top, directory* to);

 private:
  std::unordered_map<std::uint32_t, context> sessions_;
};
