// player_list.h -- the gateway's player objects in the order they joined,
// found by name and by servant without walking the list: the start-up
// checks every owner line against it, and a listing every stream-manager
// name, so a walk per lookup would grow with the square of the players.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <type_traits>
#include <unordered_map>

// Entry: a record with a `ref` and a `servant` pointer whose playerName()
// never changes. Entries keep their order; new ones go to the end.
template <typename Entry>
class PlayerList {
 public:
  using Servant = std::remove_pointer_t<decltype(Entry::servant)>;
  using const_iterator = typename std::list<Entry>::const_iterator;

  void push_back(const Entry& entry) {
    entries_.push_back(entry);
    const auto it = std::prev(entries_.end());
    // Equal names keep the order of insertion, which is the list's order.
    by_name_.emplace(entry.servant->playerName(), it);
    by_servant_.emplace(entry.servant, it);
  }
  const Entry& back() const { return entries_.back(); }

  // The first entry of that name in list order (the one a walk from the
  // first entry finds), or null.
  Servant* first_named(const std::string& name) const {
    // lower_bound: find may answer any of several equal keys.
    const auto it = by_name_.lower_bound(name);
    return it == by_name_.end() || it->first != name ? nullptr : it->second->servant;
  }
  // The entry of that servant, or end().
  const_iterator find(const Servant* servant) const {
    const auto it = by_servant_.find(servant);
    return it == by_servant_.end() ? entries_.end() : const_iterator(it->second);
  }

  // Takes an entry out (the others keep their order); the next one.
  const_iterator erase(const_iterator entry) {
    const auto range = by_name_.equal_range(entry->servant->playerName());
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == entry) {
        by_name_.erase(it);
        break;
      }
    by_servant_.erase(entry->servant);
    return entries_.erase(entry);
  }
  void erase(const Servant* servant) {
    const const_iterator entry = find(servant);
    if (entry != end()) erase(entry);
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  using iterator = typename std::list<Entry>::iterator;
  std::list<Entry> entries_;
  std::multimap<std::string, iterator> by_name_;
  std::unordered_map<const Servant*, iterator> by_servant_;
};
