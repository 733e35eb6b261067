// The gateway's list of player objects: what its lookups answer must be what
// a walk from the first entry would find, whatever was added and taken out.
#include "player_list.h"

#include <algorithm>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A servant with nothing but a name, so two entries can be told apart only by pointer, never by
// name.
struct Servant {
  std::string name;
  const std::string& playerName() const { return name; }
};

// ref exists so order checks can tell apart entries whose servants share a name.
struct Entry {
  int ref;
  Servant* servant;
};

// What a walk from the first entry finds.
Servant* walk_for(const PlayerList<Entry>& list, const std::string& name) {
  // A plain scan from the front. It answers the first entry in list order, or nullptr when none
  // matches, and every first_named answer is checked against it.
  for (const Entry& e : list)
    if (e.servant->playerName() == name) return e.servant;
  return nullptr;
}

std::vector<int> refs(const PlayerList<Entry>& list) {
  std::vector<int> out;
  for (const Entry& e : list) out.push_back(e.ref);
  return out;
}

// Each step erases, then adds, then checks the order, size, first_named for four names (delta is
// never present) and find for all five servants. After a goes, the first alpha is a2 (ref 3);
// after a2 goes, it is a3 (ref 5).
TEST(PlayerList, NamesAreFoundFirstInListOrderAcrossAdditionsAndRemovals) {
  // Two players share a name, as two stream-manager players may.
  Servant a{"alpha"}, b{"beta"}, a2{"alpha"}, c{"gamma"}, a3{"alpha"};
  PlayerList<Entry> list;
  for (auto [ref, s] : {std::pair{1, &a}, {2, &b}, {3, &a2}, {4, &c}})
    list.push_back({ref, s});
  EXPECT_EQ(list.back().ref, 4);
  struct Step {
    const char* what;
    Servant* removed;  // null: none
    Servant* added;
    std::vector<int> order;
  } steps[] = {
      {"as added", nullptr, nullptr, {1, 2, 3, 4}},
      {"the first of two alphas out", &a, nullptr, {2, 3, 4}},
      {"a third alpha at the end", nullptr, &a3, {2, 3, 4, 5}},
      {"the middle alpha out", &a2, nullptr, {2, 4, 5}},
      {"a name out entirely", &b, nullptr, {4, 5}},
      {"one that is not there", &b, nullptr, {4, 5}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Erasing is by servant pointer. The last step erases b a second time, and the list must stay
    // {4, 5}.
    if (step.removed) list.erase(step.removed);
    // Only one step adds, so every added entry can take ref 5.
    if (step.added) list.push_back({5, step.added});
    EXPECT_EQ(refs(list), step.order);
    EXPECT_EQ(list.size(), step.order.size());
    for (const char* name : {"alpha", "beta", "gamma", "delta"})
      EXPECT_EQ(list.first_named(name), walk_for(list, name)) << name;
    for (Servant* s : {&a, &b, &a2, &c, &a3}) {
      const bool listed = std::find_if(list.begin(), list.end(), [&](const Entry& e) {
                            return e.servant == s;
                          }) != list.end();
      // ASSERT stops here on a mismatch, so find's result is dereferenced below only when it names
      // a listed servant.
      ASSERT_EQ(list.find(s) != list.end(), listed) << s->name;
      if (listed) {
        EXPECT_EQ(list.find(s)->servant, s);
      }
    }
  }
}

TEST(PlayerList, ErasingWhileWalkingVisitsEveryOtherEntryInOrder) {
  Servant s[5] = {{"p0"}, {"p1"}, {"p2"}, {"p3"}, {"p4"}};
  PlayerList<Entry> list;
  for (int i = 0; i < 5; ++i) list.push_back({i, &s[i]});
  std::vector<int> seen;
  for (auto e = list.begin(); e != list.end();) {
    seen.push_back(e->ref);
    // erase(e) answers the entry after e. So refs 0, 2 and 4 go, 1 and 3 stay, and all five are
    // still visited once, in order.
    e = e->ref % 2 == 0 ? list.erase(e) : std::next(e);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(refs(list), (std::vector<int>{1, 3}));
  // An erased name must no longer be found by first_named.
  EXPECT_EQ(list.first_named("p2"), nullptr);
  EXPECT_EQ(list.first_named("p3"), &s[3]);
  EXPECT_EQ(list.find(&s[0]), list.end());
}

}  // namespace
