// player_store.h -- the stand-in stream manager's players: ids, names,
// access lists, persistence, playlists, connections and play state, on plain
// values (no RPC), so that tests drive it directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace smstandin {

// 12 bytes; the stand-in's hold a zero byte inside and a non-zero last byte,
// so that a client treating them as text is caught.
using PlayerId = std::array<unsigned char, 12>;

struct Time {
  int sec = 0;
  int nsec = 0;
};

struct AccessEntry {
  std::string name;
  int access = 0;  // bits: 1 administer, 2 read, 4 control
};

struct AccessChange {
  std::string name;
  int access = 0;
  int op = 0;  // 0 add, 1 remove
};

struct Player {
  PlayerId id{};
  std::string info;  // the name it was created with
  Time created;
  std::vector<AccessEntry> access;
  int persistence = 0;  // 0 none ... 3 play current date
  Time terminateDate;
  std::vector<char> playlist;  // the version 2 playlist's XDR bytes; empty: none yet
  std::string destTiAddr, encap;
  unsigned rate = 0;
  bool pausePending = false;
  Time pausePosition;
  int state = 0;  // 0 stop, 1 wait (paused), 2 play
  int speed = 11;
  Time currentDate, currentPosition;
};

// Statuses are the protocol's (0 success, 7 no such player, ...).
class PlayerStore {
 public:
  static constexpr size_t max_info = 128;

  explicit PlayerStore(uint32_t seed = 1) : seed_(seed) {}

  // option: 0 find, 1 find or create, 2 create exclusively, 3 (or any
  // other) create even when the name is taken. Finds the first in list order.
  int lookup(const std::string& name, Time time, int option, PlayerId& id);
  int remove(const PlayerId& id);
  std::vector<PlayerId> list() const;
  // Null when there is no such player.
  Player* find(const PlayerId& id);

  // All changes or none: an unknown op is 24, access bits outside 0-7 are 25.
  int set_access(const PlayerId& id, const std::vector<AccessChange>& changes);
  int set_persistence(const PlayerId& id, int type, Time terminateDate);
  int set_connect(const PlayerId& id, const std::string& dest, const std::string& encap,
                  unsigned rate);
  // speed 0-15 (else 10); a player without a destination is 12.
  int play(const PlayerId& id, int speed, Time t1, Time t2, Time t3);
  // Only a playing player pauses (else 13); at: where it paused, the given
  // position when it is a normal time, else its current position.
  int pause(const PlayerId& id, Time position, Time& at);
  // Only a paused player resumes (else 12).
  int resume(const PlayerId& id, int speed, Time time);

 private:
  PlayerId next_id();
  // Positions in players_, so that a call finds its player without a walk
  // (a gateway starting against thousands of players asks for each).
  void reindex();
  std::vector<Player> players_;  // in creation order
  std::unordered_map<std::string, size_t> by_id_;    // the id's bytes
  std::unordered_map<std::string, size_t> by_name_;  // the first of each name
  uint32_t seed_;
  uint32_t serial_ = 0;
};

bool normal_time(Time t);
std::string id_hex(const PlayerId& id);

}  // namespace smstandin
