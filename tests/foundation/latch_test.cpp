// The completion latch within one process and across processes.
#include "bed.h"
#include "broker.h"
#include "lock_manager_i.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

namespace {

lock_manager_ptr narrow(const std::string& ref) {
  CORBA::Object_var obj = bed::orb()->string_to_object(ref.c_str());
  return lock_manager::_narrow(obj.in());
}

// The references that a latch_peer printed, by latch number.
std::vector<std::string> peer_refs(bed::Process& peer, int n) {
  std::vector<std::string> refs;
  for (int k = 0; k < n; ++k) {
    const std::string tag = "IOR " + std::to_string(k) + " ";
    EXPECT_TRUE(peer.wait_out(tag));
    EXPECT_TRUE(bed::eventually([&] {
      std::string out = peer.out();
      size_t at = out.find(tag);
      return at != std::string::npos && out.find('\n', at) != std::string::npos;
    }));
    std::string out = peer.out();
    size_t at = out.find(tag) + tag.size();
    refs.push_back(out.substr(at, out.find('\n', at) - at));
  }
  return refs;
}

TEST(Latch, ReleaseBeforeWaitIsKeptAndASecondChangesNothing) {
  bed::orb();
  for (lock_manager_status first : {lm_success, lm_failed}) {
    lock_manager_var lm = create_lm();
    lm->release(first);
    lm->release(first == lm_success ? lm_failed : lm_success);
    EXPECT_EQ(lm->wait(), first);
    // Waited and released: the object is gone.
    EXPECT_THROW(lm->release(lm_success), CORBA::OBJECT_NOT_EXIST);
  }
}

TEST(Latch, WaitHereReleaseFromAnotherProcess) {
  bed::orb();
  lock_manager_var lm = create_lm();
  auto waited = std::async(std::launch::async, [&] { return lm->wait(); });
  CORBA::String_var ref = bed::orb()->object_to_string(lm.in());
  bed::Process releaser({bed::program("latch_peer"), "release", ref.in(), "1"});
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(waited.get(), lm_success);
  EXPECT_EQ(releaser.wait(), 0) << releaser.out();
}

TEST(Latch, TwoLatchesInAnotherProcessReleasedInOppositeOrder) {
  bed::Process peer({bed::program("latch_peer"), "wait", "2"});
  std::vector<std::string> refs = peer_refs(peer, 2);
  for (const std::string& ref : refs) {
    std::vector<std::string> hosts = bed::reference_hosts(ref);
    EXPECT_FALSE(hosts.empty()) << ref;
    for (const std::string& host : hosts) EXPECT_EQ(host, "127.0.0.1");
  }

  lock_manager_var second = narrow(refs[1]);
  second->release(lm_failed);
  EXPECT_TRUE(peer.wait_out("wait 1 lm_failed"));
  EXPECT_EQ(peer.out().find("wait 0"), std::string::npos);

  // The second latch's wait has returned: a release on it now fails here,
  // and the peer keeps serving its other latch.
  EXPECT_TRUE(bed::eventually([&] {
    try {
      second->release(lm_success);
      return false;
    } catch (const CORBA::OBJECT_NOT_EXIST&) {
      return true;
    }
  }));
  lock_manager_var first = narrow(refs[0]);
  first->release(lm_success);
  EXPECT_TRUE(peer.wait_out("wait 0 lm_success"));
  EXPECT_TRUE(peer.running());
}

TEST(Latch, ReleaseBeforeTheOtherProcessWaits) {
  const std::string go = bed::make_temp_dir("go") + "/go";
  bed::Process peer({bed::program("latch_peer"), "wait", "1", go});
  std::vector<std::string> refs = peer_refs(peer, 1);
  lock_manager_var lm = narrow(refs[0]);
  lm->release(lm_success);
  bed::write_file(go, "");
  EXPECT_TRUE(peer.wait_out("wait 0 lm_success"));
}

// A latch is given up on when the thread that waited on it in vain
// releases it itself: the transfer behind it may still run. A release from
// elsewhere (the gateway's report) is no giving up, before or after the
// waiter's own, nor is a release made before any wait (a refused start).
TEST(Latch, GivingUpIsCountedForTheWaiterThatGaveUp) {
  bed::orb();
  struct Case {
    const char* what;
    bool waits_in_vain, reported_first;
    int given_up;
  } cases[] = {
      {"waited in vain, then released here", true, false, 1},
      {"waited in vain, then reported", true, true, 0},
      {"released here before any wait", false, false, 0},
  };
  for (const auto& c : cases) {
    int counted = -1;
    std::thread waiter([&] {
      lock_manager_i* latch = nullptr;
      lock_manager_var lm = create_lm(latch);
      lock_manager_status status = lm_failed;
      if (c.waits_in_vain) {
        EXPECT_FALSE(latch->wait_for(std::chrono::milliseconds(10), status));
      }
      if (c.reported_first) std::thread([&] { lm->release(lm_success); }).join();
      latch->release(lm_failed);  // as a copy retires its latch
      EXPECT_EQ(latch->wait(), c.reported_first ? lm_success : lm_failed) << c.what;
      counted = lock_manager_i::given_up_in_this_thread();
    });
    waiter.join();
    EXPECT_EQ(counted, c.given_up) << c.what;
  }
}

TEST(Dispatch, UnknownOperationIsTheBrokersSystemException) {
  bed::Process peer({bed::program("latch_peer"), "wait", "1"});
  std::vector<std::string> refs = peer_refs(peer, 1);
  CORBA::Object_var obj = bed::orb()->string_to_object(refs[0].c_str());
  CORBA::Request_var req = obj->_request("no_such_operation");
  bool unknown = false;
  try {
    req->invoke();
    CORBA::Exception* e = req->env()->exception();
    unknown = e && CORBA::BAD_OPERATION::_downcast(e);
  } catch (const CORBA::BAD_OPERATION&) {
    unknown = true;
  }
  EXPECT_TRUE(unknown);
  EXPECT_TRUE(peer.running());
}

}  // namespace
