// The client library when calls do not complete: time-outs, no server, a
// dead server, and the RPC error texts of several threads failing at once.
#include "cm_client.h"
#include "cm_peer.h"
#include "cm_standin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

using cmtest::Client;
using cmtest::Open;

TEST(RpcFailures, ADelayedCallTimesOutWithItsText) {
  bed::ContentManager::Options o;
  o.delay = {"cm_status=3000:1", "cm_session_open=3000:1"};
  bed::ContentManager cm(o);
  cm.put_title("movie", "abc");
  Client client;
  ASSERT_EQ(client.status, 0);
  CMTime one{1, 0};
  ASSERT_EQ(cmRpcSetTimeout(client.cm, &one), 0);

  CMStatOut* const before = reinterpret_cast<CMStatOut*>(&one);
  CMStatOut* st = before;
  EXPECT_EQ(cmStat(client.cm, &st), 1005);
  EXPECT_EQ(st, before);
  EXPECT_EQ(cmGetRpcCode(client.cm), 1005);
  EXPECT_STREQ(cmErrorMsg(client.cm, 1005), "127.0.0.1: RPC: Timed out");
  // A code that is not the handle's last failure gets that status's own text.
  EXPECT_STREQ(cmErrorMsg(client.cm, 1000 + RPC_PROGNOTREGISTERED),
               clnt_sperrno(RPC_PROGNOTREGISTERED));

  CMOpenOut out{};
  out.port = 4242;
  EXPECT_EQ(cmOpen(client.cm, Open("movie").get(), &out), 1005);
  EXPECT_EQ(out.port, 4242u);
}

// A content manager that sends its reply one byte every 2 s, with a
// verifier of 400 bytes: the RPC layer's wait starts again at each byte, so
// only a deadline over the whole call ends it. The call fails as a time-out
// with its text, and the handle's next call goes over a new connection.
TEST(RpcFailures, AReplyTrickledByteByByteEndsAtTheCallsTimeOut) {
  bed::ContentManager::Options o;
  o.trickle = {"cm_status=2000:1"};
  bed::ContentManager cm(o);
  Client client;
  ASSERT_EQ(client.status, 0);
  CMTime bound{3, 0};
  ASSERT_EQ(cmRpcSetTimeout(client.cm, &bound), 0);

  CMStatOut* st = nullptr;
  EXPECT_EQ(cmStat(client.cm, &st), 1005);
  EXPECT_EQ(st, nullptr);
  EXPECT_EQ(cmGetRpcCode(client.cm), 1005);
  EXPECT_STREQ(cmErrorMsg(client.cm, 1005), "127.0.0.1: RPC: Timed out");
  // The stand-in gave up once the connection took no more: not every byte went.
  ASSERT_TRUE(cm.wait_log("cm_status trickled=")) << cm.log();
  const std::string log = cm.log();
  long sent = -1, total = -1;
  ASSERT_EQ(std::sscanf(log.c_str() + log.find("trickled="), "trickled=%ld of=%ld", &sent, &total), 2);
  EXPECT_LT(sent, total) << log;

  ASSERT_EQ(cmStat(client.cm, &st), 0) << cmErrorMsg(client.cm, cmGetRpcCode(client.cm));
  ASSERT_NE(st, nullptr);
  cmStatFree(st);
  CMTime now{};
  ASSERT_EQ(cmRpcGetTimeout(client.cm, &now), 0);
  EXPECT_EQ(now.sec, 3);  // the new connection keeps the time-out set
}

TEST(RpcFailures, NoServerRegistered) {
  bed::ContentManager cm;
  cm.stop();  // unregisters
  CmHandle* handle = reinterpret_cast<CmHandle*>(&cm);
  const int code = cmClientCreate("127.0.0.1", &handle);
  EXPECT_EQ(code, 1000 + RPC_PROGNOTREGISTERED);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(cmGetRpcCode(nullptr), code);
  EXPECT_STREQ(cmErrorMsg(nullptr, code), "CmServer: RPC: Program not registered");
}

// A host whose rpcbind stops answering after a lookup (a video host that
// drops off the network): the next client fails with the reason, and the
// process goes on. The lookup must not keep the host's rpcbind address
// across clients: libtirpc's own cache of it frees its entry twice once the
// address no longer answers.
TEST(RpcFailures, AClientAfterTheHostsRpcbindWentFailsWithItsReason) {
  auto rpcbind = std::make_unique<bed::Rpcbind>();
  ASSERT_TRUE(rpcbind->available());
  bed::ContentManager cm;  // registers with that rpcbind
  {
    Client before;
    ASSERT_EQ(before.status, 0);
  }
  rpcbind.reset();  // stopped

  CmHandle* handle = reinterpret_cast<CmHandle*>(&cm);
  const int code = cmClientCreate("127.0.0.1", &handle);
  EXPECT_EQ(code, 1000 + RPC_SYSTEMERROR);
  EXPECT_EQ(handle, nullptr);
  const std::string text = cmErrorMsg(nullptr, code);
  EXPECT_NE(text.find("Connection refused"), std::string::npos) << text;
}

TEST(RpcFailures, RegisteredButDead) {
  bed::ContentManager cm;
  Client before;
  ASSERT_EQ(before.status, 0);
  cm.kill();  // stays registered

  CmHandle* handle = reinterpret_cast<CmHandle*>(&cm);
  const int code = cmClientCreate("127.0.0.1", &handle);
  EXPECT_EQ(code, 1000 + RPC_SYSTEMERROR);
  EXPECT_EQ(handle, nullptr);
  const std::string text = cmErrorMsg(nullptr, code);
  EXPECT_EQ(text.rfind("CmServer: ", 0), 0u) << text;
  EXPECT_NE(text.find("Connection refused"), std::string::npos) << text;

  // A connection made before the server died fails on its next call, in the
  // send or the receive depending on when the reset arrives.
  CMStatOut* st = nullptr;
  const int call = cmStat(before.cm, &st);
  EXPECT_TRUE(call == 1000 + RPC_CANTSEND || call == 1000 + RPC_CANTRECV) << call;
  const std::string lost = cmErrorMsg(before.cm, call);
  EXPECT_EQ(lost.rfind("127.0.0.1: RPC: Unable to ", 0), 0u) << lost;
}

// Threads that fail calls on handles of their own (each host spelled its own
// way) and threads whose client creation fails, all asking for their texts at
// once: each keeps seeing its own text, whole.
TEST(RpcFailures, ErrorTextsStayIntactWhenThreadsFailAtOnce) {
  bed::ContentManager cm;
  const std::vector<std::string> hosts = {"127.0.0.1", "localhost", "127.1", "2130706433",
                                          "127.0.1"};
  std::vector<std::unique_ptr<Client>> clients;
  for (const std::string& host : hosts) {
    clients.push_back(std::make_unique<Client>(host));
    ASSERT_EQ(clients.back()->status, 0) << host;
  }
  cm.kill();

  constexpr int rounds = 3000;
  const int threads = static_cast<int>(hosts.size()) * 2;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  auto start_together = [&] {
    ++ready;
    while (ready.load() < threads) std::this_thread::yield();
  };
  auto check = [&](CmHandle* handle, int code, const std::string& prefix) {
    const std::string first = cmErrorMsg(handle, code);
    if (first.rfind(prefix, 0) != 0) ++wrong;
    start_together();
    for (int i = 0; i < rounds; ++i) {
      const char* text = cmErrorMsg(handle, code);
      std::this_thread::yield();
      // Still this thread's text after the others have written theirs.
      if (first != text) ++wrong;
    }
  };

  std::vector<std::thread> pool;
  for (size_t k = 0; k < hosts.size(); ++k) {
    pool.emplace_back([&, k] {
      CMStatOut* st = nullptr;
      const int code = cmStat(clients[k]->cm, &st);
      if (code < 1000) ++wrong;
      check(clients[k]->cm, code, hosts[k] + ": RPC: ");
    });
    pool.emplace_back([&] {
      CmHandle* none = nullptr;
      const int code = cmClientCreate("no-such-host.invalid", &none);
      if (code != 1000 + RPC_UNKNOWNHOST) ++wrong;
      check(nullptr, code, "CmServer: RPC: ");
    });
  }
  for (std::thread& t : pool) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
