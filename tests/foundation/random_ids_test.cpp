// random_ids_test.cpp -- objects activated under random ids: an id is the
// kernel's 16 bytes, a taken one is drawn again, and without randomness
// nothing is activated.
#include "bed.h"
#include "broker.h"
#include "lock_manager.hh"
#include "lock_manager_i.h"
#include "object_keys.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A servant that says when it is deleted.
class Marked : public POA_lock_manager {
 public:
  // The flag is a reference, so it must outlive the servant: the destructor writes it, and the
  // tests read it after the servant is gone.
  explicit Marked(bool& deleted) : deleted_(deleted) {}
  ~Marked() override { deleted_ = true; }
  // Answering lm_failed lets a call through a reference show that a Marked servant served it.
  lock_manager_status wait() override { return lm_failed; }
  void release(lock_manager_status) override {}

 private:
  bool& deleted_;
};

// The ObjectId's octets are copied with their length, so the string's size is the byte count and
// any zero byte inside the id is kept.
std::string id_of(PortableServer::POA_ptr poa, CORBA::Object_ptr ref) {
  PortableServer::ObjectId_var oid = poa->reference_to_id(ref);
  return std::string(reinterpret_cast<const char*>(oid->get_buffer()), oid->length());
}

// Deactivates the object of ref, a servant of this process.
void drop(PortableServer::POA_ptr poa, CORBA::Object_ptr ref) {
  // ASSERT_NE in a void helper only returns from drop, so a reference with no local servant
  // deactivates nothing.
  PortableServer::ServantBase* servant = broker::local_servant(poa, ref);
  ASSERT_NE(servant, nullptr);
  broker::deactivate(poa, servant);
  servant->_remove_ref();
}

// Draws the given ids in turn, then reports no randomness.
struct Script {
  // The ids are handed out in order, and once they are used up, each later call reports no
  // randomness. For example, {a, b} yields a, then b, then false. An empty Script fails on the
  // first call.
  std::vector<std::string> ids;
  std::size_t next = 0;
  bool operator()(std::string& id) {
    if (next == ids.size()) return false;
    id = ids[next++];
    return true;
  }
};

// Eight servants go into each pool. The set holding as many ids as there are references shows that
// no two are equal. The test then drops every reference and waits until each flag is set.
TEST(RandomIds, EveryObjectGetsSixteenFreshBytesInBothKindsOfPool) {
  bed::orb();
  for (PortableServer::POA_ptr poa : {broker::per_call_poa(), broker::serial_poa()}) {
    std::set<std::string> ids;
    bool deleted[8] = {};
    std::vector<CORBA::Object_var> refs;
    for (bool& gone : deleted) {
      refs.emplace_back(broker::activate_random(poa, new Marked(gone)));
      ASSERT_FALSE(CORBA::is_nil(refs.back()));
      const std::string id = id_of(poa, refs.back());
      EXPECT_EQ(id.size(), broker::kRandomIdBytes);
      ids.insert(id);
    }
    EXPECT_EQ(ids.size(), refs.size()) << "no id repeats";
    for (auto& ref : refs) drop(poa, ref.in());
    EXPECT_TRUE(bed::eventually([&] {
      for (bool gone : deleted)
        if (!gone) return false;
      return true;
    }));
  }
}

// The second draw offers the first's id 'a' before 'b'. The id it ends with, 'b', and the first's
// unchanged 'a' show the taken id was skipped, not stolen.
TEST(RandomIds, ATakenIdIsDrawnAgainAndLeavesItsOwnerAlone) {
  bed::orb();
  PortableServer::POA_ptr poa = broker::per_call_poa();
  bool first_deleted = false, second_deleted = false;
  CORBA::Object_var first =
      broker::activate_random(poa, new Marked(first_deleted), Script{{std::string(16, 'a')}});
  ASSERT_FALSE(CORBA::is_nil(first));
  CORBA::Object_var second = broker::activate_random(
      poa, new Marked(second_deleted), Script{{std::string(16, 'a'), std::string(16, 'b')}});
  ASSERT_FALSE(CORBA::is_nil(second));
  EXPECT_EQ(id_of(poa, second), std::string(16, 'b'));
  EXPECT_EQ(id_of(poa, first), std::string(16, 'a'));
  EXPECT_FALSE(first_deleted);
  EXPECT_FALSE(second_deleted);
  drop(poa, first.in());
  drop(poa, second.in());
  EXPECT_TRUE(bed::eventually([&] { return first_deleted && second_deleted; }));
}

// The owner takes 'c'. Each case then runs out of draws: at once, or after eight taken 'c' ids.
// The refused servant's flag must be set as soon as activate_random returns nil.
TEST(RandomIds, WithoutRandomnessNothingIsActivated) {
  bed::orb();
  PortableServer::POA_ptr poa = broker::per_call_poa();
  bool owner_deleted = false;
  CORBA::Object_var owner =
      broker::activate_random(poa, new Marked(owner_deleted), Script{{std::string(16, 'c')}});
  ASSERT_FALSE(CORBA::is_nil(owner));
  struct Case {
    const char* what;
    Script draw;
  } cases[] = {
      {"no random bytes at all", Script{}},
      {"only ids that are taken", Script{std::vector<std::string>(8, std::string(16, 'c'))}},
  };
  for (auto& c : cases) {
    bool deleted = false;
    CORBA::Object_var ref = broker::activate_random(poa, new Marked(deleted), c.draw);
    EXPECT_TRUE(CORBA::is_nil(ref)) << c.what;
    EXPECT_TRUE(deleted) << c.what << ": the servant that could not be activated is gone";
  }
  // The holder of the taken id is still served.
  lock_manager_var lm = lock_manager::_narrow(owner.in());
  // lm_failed can only come from the Marked owner, so the call proves the refused activations left
  // it served.
  EXPECT_EQ(lm->wait(), lm_failed);
  EXPECT_FALSE(owner_deleted);
  drop(poa, owner.in());
}

// A latch's key says nothing about the next latch's.
TEST(RandomIds, LatchesMadeOneAfterTheOtherAreNotNeighbours) {
  bed::orb();
  lock_manager_var first = create_lm();
  lock_manager_var second = create_lm();
  bed::IiopProfile a, b;
  CORBA::String_var ia = bed::orb()->object_to_string(first.in());
  CORBA::String_var ib = bed::orb()->object_to_string(second.in());
  ASSERT_TRUE(bed::iiop_profile(ia.in(), a));
  ASSERT_TRUE(bed::iiop_profile(ib.in(), b));
  // None of the 64 keys derived from the first latch's key may be the second's.
  for (const std::string& key : bed::neighbour_keys(a.key, 64)) EXPECT_NE(key, b.key);
  for (lock_manager_ptr lm : {first.in(), second.in()}) {
    // Unlike Marked, these are working latches: a release with lm_success makes the next wait
    // return lm_success.
    lm->release(lm_success);
    EXPECT_EQ(lm->wait(), lm_success);
  }
}

}  // namespace
