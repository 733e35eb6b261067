// Making an RPC client when the host's rpcbind is faulty or hostile: the
// whole question, its connect included, ends within the client's time-out,
// with its reason, and a port that is none is refused.
#include "fake_binder.h"

#include "bed.h"
#include "rpc_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

using cmtest::FakeBinder;
using Kind = FakeBinder::Kind;
using clock_type = std::chrono::steady_clock;

constexpr rpcprog_t kProgram = 100243;
constexpr rpcvers_t kVersion = 1;
// The time-out the test gives its clients: short, so that the suite stays quick.
constexpr struct timeval kTimeout = {2, 0};
// How far past it a client may come back on a loaded machine.
constexpr auto kSlack = std::chrono::seconds(6);

// A listener on address:port that the kernel completes connections to.
struct Listener {
  explicit Listener(const std::string& address) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = bed::ipv4(address, 0);
    socklen_t len = sizeof at;
    ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    ::listen(fd, 16);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    port = ntohs(at.sin_port);
  }
  ~Listener() { ::close(fd); }
  int fd = -1;
  unsigned port = 0;
};

struct Outcome {
  bool made = false;
  int code = 0;
  std::string text;
  clock_type::duration took{};
};

Outcome make_client(const std::string& host) {
  const auto start = clock_type::now();
  CLIENT* client = rpc::create_client(host.c_str(), kProgram, kVersion, kTimeout);
  Outcome out;
  out.took = clock_type::now() - start;
  out.made = client != nullptr;
  if (client) {
    rpc::destroy_client(client);
  } else {
    out.code = rpc::failure_code(nullptr);
    out.text = rpc::error_text(nullptr, host, out.code, "CmServer");
  }
  return out;
}

// Each case at an address of its own, all at once, so that the test takes
// one time-out and not four.
TEST(RpcBinder, AFaultyRpcbindFailsTheClientWithinItsTimeout) {
  const std::string timed_out = "CmServer: RPC: Port mapper failure - Timed out";
  struct Case {
    const char* what;
    std::string address;
    Kind kind;
    bool beyond;  // the reply names 65536 + a listening port
    std::string text;
  };
  const std::vector<Case> cases = {
      {"replies to another call", "127.0.0.21", Kind::other_xid, false, timed_out},
      {"a reply a byte at a time", "127.0.0.22", Kind::trickle, false, timed_out},
      {"a full accept queue", "127.0.0.23", Kind::full_queue, false, timed_out},
      {"a port past 65535", "127.0.0.24", Kind::answers, true,
       "CmServer: RPC: Port mapper failure - Can't decode result"},
  };
  std::vector<std::unique_ptr<Listener>> listeners;
  std::vector<std::unique_ptr<FakeBinder>> binders;
  for (const Case& c : cases) {
    listeners.push_back(std::make_unique<Listener>(c.address));
    const std::uint32_t port = listeners.back()->port + (c.beyond ? 65536u : 0u);
    binders.push_back(std::make_unique<FakeBinder>(c.address, c.kind, port));
    if (!binders.back()->ok()) GTEST_SKIP() << "no port 111 here: " << binders.back()->why();
  }
  std::vector<std::future<Outcome>> running;
  for (const Case& c : cases) running.push_back(std::async(std::launch::async, make_client, c.address));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Outcome got = running[i].get();
    const Case& c = cases[i];
    EXPECT_FALSE(got.made) << c.what;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(got.took).count(),
              std::chrono::milliseconds(std::chrono::seconds(kTimeout.tv_sec) + kSlack).count())
        << c.what;
    EXPECT_EQ(got.code, 1000 + RPC_PMAPFAILURE) << c.what;
    EXPECT_EQ(got.text, c.text) << c.what;
  }
}

// The same fake answering plainly: a client is made on the port it names,
// and a port of 0 is a program that is not registered.
TEST(RpcBinder, APlainAnswerMakesTheClient) {
  Listener program("127.0.0.25");
  FakeBinder binder("127.0.0.25", Kind::answers, program.port);
  if (!binder.ok()) GTEST_SKIP() << "no port 111 here: " << binder.why();
  const Outcome got = make_client("127.0.0.25");
  EXPECT_TRUE(got.made) << got.text;

  FakeBinder none("127.0.0.26", Kind::answers, 0);
  ASSERT_TRUE(none.ok()) << none.why();
  const Outcome missing = make_client("127.0.0.26");
  EXPECT_FALSE(missing.made);
  EXPECT_EQ(missing.code, 1000 + RPC_PROGNOTREGISTERED);
  EXPECT_EQ(missing.text, "CmServer: RPC: Program not registered");
}

}  // namespace
