// A content manager that sends its replies one byte at a time, behind the
// real filegate, which serves one request at a time: each call ends within
// its time-out however its bytes come, and the callers behind it are
// answered after it.
#include "cm_standin.h"
#include "gateway_client.h"

#include <omniORB4/CORBA.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

using gw::client_of;
using gw::gateway_code;

class WholeCalls : public ::testing::Test {
 protected:
  bed::NameServer names;
};

// cmStat's reply a byte every 2 s, with a 400-byte verifier: the RPC
// layer's wait starts again at each byte, so only a deadline over the whole
// call ends it. The test's own calls wait at most 90 s, so that a call held
// for ever fails the test rather than hanging it.
TEST_F(WholeCalls, ATrickledStatusEndsWithinItsTimeOutAndTheNextCallerIsAnswered) {
  bed::ContentManager::Options o;
  o.trickle = {"cm_status=2000:1"};
  bed::ContentManager cm(o);
  bed::Filegate gate(names);
  VFS_proxy_client_var first = client_of(gate);
  VFS_proxy_client_var second = client_of(gate);
  omniORB::setClientCallTimeout(first.in(), 90000);
  omniORB::setClientCallTimeout(second.in(), 90000);
  vfs_VAR_CMTime three;
  three.sec = 3;
  three.nsec = 0;
  vfs_CMTime bound;
  bound.var(three);
  first->cmRpcSetTimeout(bound);

  int code = 0;
  std::string reason;
  std::thread caller([&] {
    code = gateway_code([&] {
      vfs_CMStatOut out;
      first->cmStat(out);
    }, &reason);
  });
  ASSERT_TRUE(cm.wait_log("cm_status ->")) << cm.log();
  vfs_CMStatOut out{};
  second->cmStat(out);  // held behind the first call, then answered
  caller.join();
  // An RPC failure crosses the gateway as FAILED with the RPC layer's text.
  EXPECT_EQ(code, vfs_CMSTATUS_FAILED) << reason;
  EXPECT_EQ(reason, "127.0.0.1: RPC: Timed out");
  EXPECT_EQ(out.totalBandwidth, 100000000u);

  // The stand-in stopped once the connection took no more bytes; the first
  // client's next call goes over a connection made anew.
  ASSERT_TRUE(cm.wait_log("cm_status trickled=")) << cm.log();
  const std::string log = cm.log();
  long sent = -1, total = -1;
  ASSERT_EQ(std::sscanf(log.c_str() + log.find("trickled="), "trickled=%ld of=%ld", &sent, &total),
            2);
  EXPECT_LT(sent, total) << log;
  first->cmStat(out);
  EXPECT_EQ(out.totalBandwidth, 100000000u);
}

}  // namespace
