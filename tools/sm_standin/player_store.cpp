// player_store.cpp -- the stand-in's players and their state.
#include "player_store.h"

#include "call_log.h"

#include <algorithm>

namespace smstandin {

namespace {

// The protocol's status numbers that this store returns; callers pass them on as they are.
constexpr int kSuccess = 0, kNoSuchPlayer = 7, kBadSpeed = 10, kNotConnected = 12,
              kBadPausePosition = 13, kInfoTooLong = 18, kBadAccessOp = 24,
              kBadAccessType = 25, kBadPersistType = 26, kPlayerActive = 57;

// The id's 12 bytes as a string key, embedded zero bytes included, since the length is given
// explicitly.
std::string key_of(const PlayerId& id) {
  return std::string(reinterpret_cast<const char*>(id.data()), id.size());
}

}  // namespace

// A time is normal when neither part is negative and nsec is below one second; pause uses this to
// choose between the given position and the current one.
bool normal_time(Time t) { return t.sec >= 0 && t.nsec >= 0 && t.nsec < 1000000000; }

std::string id_hex(const PlayerId& id) { return standin::hex_of(id.data(), id.size()); }

// Layout: 'P', the serial big-endian in bytes 1-4, a zero in byte 5, five mixed bytes with their
// top bit set, then 0xFF. Serial 1 gives bytes 1-4 as 00 00 00 01, so text reading stops right
// after 'P'.
PlayerId PlayerStore::next_id() {
  const uint32_t n = ++serial_;
  // A small mixing of the serial with the seed: ids differ between runs.
  uint32_t mix = (n ^ seed_) * 2654435761u;
  PlayerId id{};
  id[0] = 'P';
  id[1] = static_cast<unsigned char>(n >> 24);
  id[2] = static_cast<unsigned char>(n >> 16);
  id[3] = static_cast<unsigned char>(n >> 8);
  id[4] = static_cast<unsigned char>(n);
  id[5] = 0;
  for (int i = 6; i < 11; ++i) {
    // OR-ing in 0x80 keeps bytes 6-10 non-zero whatever the mix holds; each round rotates the mix
    // right by 7 bits.
    id[i] = static_cast<unsigned char>(mix | 0x80);
    mix = (mix >> 7) | (mix << 25);
  }
  id[11] = 0xFF;
  return id;
}

int PlayerStore::lookup(const std::string& name, Time time, int option, PlayerId& id) {
  // Checked before any option, so an overlong name is refused even by option 3.
  if (name.size() > max_info) return kInfoTooLong;
  if (option == 0 || option == 1 || option == 2) {
    auto it = by_name_.find(name);
    if (it != by_name_.end()) {
      // Option 2 finds the name taken; options 0 and 1 return the first player of that name.
      if (option == 2) return kPlayerActive;
      id = players_[it->second].id;
      return kSuccess;
    }
    if (option == 0) return kNoSuchPlayer;
  }
  Player p;
  p.id = next_id();
  p.info = name;
  p.created = time;
  players_.push_back(std::move(p));
  id = players_.back().id;
  by_id_.emplace(key_of(id), players_.size() - 1);
  // emplace leaves an existing entry unchanged, so a name created again under option 3 still finds
  // the first player.
  by_name_.emplace(name, players_.size() - 1);  // an earlier one of the name stays first
  return kSuccess;
}

Player* PlayerStore::find(const PlayerId& id) {
  auto it = by_id_.find(key_of(id));
  return it == by_id_.end() ? nullptr : &players_[it->second];
}

int PlayerStore::remove(const PlayerId& id) {
  auto it = by_id_.find(key_of(id));
  if (it == by_id_.end()) return kNoSuchPlayer;
  // Erasing shifts every later player down one place, so both indexes are rebuilt from the vector.
  players_.erase(players_.begin() + static_cast<std::ptrdiff_t>(it->second));
  reindex();
  return kSuccess;
}

void PlayerStore::reindex() {
  by_id_.clear();
  by_name_.clear();
  for (size_t i = 0; i < players_.size(); ++i) {
    by_id_.emplace(key_of(players_[i].id), i);
    // Rebuilt in creation order, so for a repeated name the earliest player keeps the name entry.
    by_name_.emplace(players_[i].info, i);
  }
}

std::vector<PlayerId> PlayerStore::list() const {
  std::vector<PlayerId> out;
  out.reserve(players_.size());
  for (const Player& p : players_) out.push_back(p.id);
  return out;
}

int PlayerStore::set_access(const PlayerId& id, const std::vector<AccessChange>& changes) {
  Player* p = find(id);
  if (!p) return kNoSuchPlayer;
  // Every change is checked before any is applied, so one bad change leaves the list untouched.
  for (const AccessChange& c : changes) {
    if (c.op != 0 && c.op != 1) return kBadAccessOp;
    if (c.access < 0 || c.access > 7) return kBadAccessType;
  }
  for (const AccessChange& c : changes) {
    auto it = std::find_if(p->access.begin(), p->access.end(),
                           [&](const AccessEntry& e) { return e.name == c.name; });
    if (c.op == 0) {
      // Adding ORs bits into an existing entry for the name; removing clears bits and drops the
      // entry once none remain. Removing from an unknown name does nothing.
      if (it == p->access.end()) p->access.push_back({c.name, c.access});
      else it->access |= c.access;
    } else if (it != p->access.end()) {
      it->access &= ~c.access;
      if (it->access == 0) p->access.erase(it);
    }
  }
  return kSuccess;
}

int PlayerStore::set_persistence(const PlayerId& id, int type, Time terminateDate) {
  Player* p = find(id);
  if (!p) return kNoSuchPlayer;
  if (type < 0 || type > 3) return kBadPersistType;
  p->persistence = type;
  p->terminateDate = terminateDate;
  return kSuccess;
}

int PlayerStore::set_connect(const PlayerId& id, const std::string& dest, const std::string& encap,
                             unsigned rate) {
  Player* p = find(id);
  if (!p) return kNoSuchPlayer;
  p->destTiAddr = dest;
  p->encap = encap;
  p->rate = rate;
  return kSuccess;
}

int PlayerStore::play(const PlayerId& id, int speed, Time t1, Time t2, Time) {
  Player* p = find(id);
  if (!p) return kNoSuchPlayer;
  if (speed < 0 || speed > 15) return kBadSpeed;
  // A player counts as connected once set_connect has given it a non-empty destination.
  if (p->destTiAddr.empty()) return kNotConnected;
  p->state = 2;
  p->speed = speed;
  p->pausePending = false;
  p->currentDate = t1;
  p->currentPosition = t2;
  return kSuccess;
}

int PlayerStore::pause(const PlayerId& id, Time position, Time& at) {
  Player* p = find(id);
  if (!p) return kNoSuchPlayer;
  if (p->state != 2) return kBadPausePosition;
  p->state = 1;
  // A position with a negative part or nsec of 1000000000 or more falls back to currentPosition,
  // which play set from t2.
  p->pausePosition = normal_time(position) ? position : p->currentPosition;
  p->currentPosition = p->pausePosition;
  at = p->pausePosition;
  return kSuccess;
}

int PlayerStore::resume(const PlayerId& id, int speed, Time time) {
  Player* p = find(id);
  if (!p) return kNoSuchPlayer;
  if (speed < 0 || speed > 15) return kBadSpeed;
  // A player that is not paused, whether stopped or playing, is answered kNotConnected.
  if (p->state != 1) return kNotConnected;
  p->state = 2;
  p->speed = speed;
  p->currentDate = time;
  return kSuccess;
}

}  // namespace smstandin
