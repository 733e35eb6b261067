// The upload relay against a sink that stands for the content manager's data
// port and senders on loopback (127.0.0.2 standing for another host).
#include "bed.h"
#include "relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <random>
#include <thread>

namespace {

using bed::connect_from;
using bed::ipv4;
using bed::random_bytes;
using bed::send_all;

using namespace std::chrono_literals;

const RelayLimits kShort{std::chrono::milliseconds(1500), std::chrono::milliseconds(600)};
// With an idle limit short enough to wait for.
const RelayLimits kIdle{std::chrono::milliseconds(8000), std::chrono::milliseconds(600),
                        std::chrono::milliseconds(30000), std::chrono::milliseconds(1500)};

uint32_t addr_of(const std::string& host) {
  in_addr a{};
  inet_pton(AF_INET, host.c_str(), &a);
  return ntohl(a.s_addr);
}

// Stands for a content manager's data port: takes one connection and keeps
// what arrives, or resets the connection after reset_after bytes, or stops
// reading it after stall_after bytes until the relay closes it.
class Sink {
 public:
  explicit Sink(long reset_after = -1, long stall_after = -1)
      : reset_after_(reset_after), stall_after_(stall_after) {
    port_ = bed::free_port();
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = ipv4("127.0.0.1", port_);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd_, 4) != 0)
      throw std::runtime_error("sink cannot listen");
    thread_ = std::thread([this] { run(); });
  }
  ~Sink() {
    stopping_ = true;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  bool connected() const { return connected_; }
  // How many bytes have arrived so far.
  size_t received() const { return received_; }
  // What arrived, once the connection has ended.
  std::string bytes() {
    EXPECT_TRUE(bed::eventually([&] { return done_.load(); }));
    return data_;
  }

 private:
  void run() {
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) {
      done_ = true;
      return;
    }
    connected_ = true;
    char buf[65536];
    for (;;) {
      if (stall_after_ >= 0 && static_cast<long>(data_.size()) >= stall_after_) {
        // Nothing more is read, until the relay resets or the test ends (a
        // close's end waits behind the bytes that are not read).
        pollfd p{c, POLLRDHUP, 0};
        while (!stopping_ && poll(&p, 1, 50) == 0) {
        }
        break;
      }
      const size_t want = stall_after_ >= 0
                              ? std::min(sizeof buf, static_cast<size_t>(stall_after_) - data_.size())
                              : sizeof buf;
      ssize_t n = recv(c, buf, want, 0);
      if (n <= 0) break;
      data_.append(buf, static_cast<size_t>(n));
      received_ = data_.size();
      if (reset_after_ >= 0 && static_cast<long>(data_.size()) >= reset_after_) {
        linger l{1, 0};
        setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        break;
      }
    }
    close(c);
    done_ = true;
  }

  long reset_after_;
  long stall_after_;
  int port_ = 0;
  int fd_ = -1;
  std::thread thread_;
  std::string data_;
  std::atomic<bool> connected_{false}, done_{false}, stopping_{false};
  std::atomic<size_t> received_{0};
};

// Runs copy_data in a thread; get() gives 0 or the code it raised.
std::future<int> relay_async(std::string from, int from_port, int to_port,
                             RelayLimits limits = kShort) {
  return std::async(std::launch::async, [=] {
    try {
      return copy_data(from, static_cast<unsigned>(from_port), "127.0.0.1",
                       static_cast<unsigned>(to_port), limits);
    } catch (const copy_exception& e) {
      EXPECT_EQ(e.text, relay_error_text(e.code));
      return e.code;
    }
  });
}

bool port_is_free(int port, int type = SOCK_STREAM) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in sa = ipv4("0.0.0.0", port);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  close(fd);
  return ok;
}

TEST(RelayChoice, AddressesAboveTheBaseOfTheGroupsAreMulticast) {
  struct Case {
    const char* address;
    bool multicast;
  } cases[] = {{"224.0.0.0", false}, {"224.0.0.1", true}, {"239.255.255.255", true},
               {"240.0.0.0", true},  {"127.0.0.1", false}, {"223.255.255.255", false},
               {"255.255.255.255", true}};
  for (const Case& c : cases) EXPECT_EQ(is_multicast_source(addr_of(c.address)), c.multicast) << c.address;
}

TEST(RelayLookup, SourceIsLookedUpFirstThenDestination) {
  // Names that no file knows go to the resolver: only where nothing leaves.
  if (!bed::in_private_netns()) GTEST_SKIP() << "needs the private network namespace";
  const int port = bed::free_port();
  struct Case {
    const char* from;
    const char* to;
    int code;
  } cases[] = {{"no-such-host.invalid", "no-such-host.invalid", 1},
               {"127.0.0.1", "no-such-host.invalid", 3}};
  for (const Case& c : cases) {
    try {
      copy_data(c.from, static_cast<unsigned>(port), c.to, 1, kShort);
      ADD_FAILURE() << "no error for " << c.from << " -> " << c.to;
    } catch (const copy_exception& e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.text, relay_error_text(c.code));
    }
    // No listener was opened on the source port.
    EXPECT_TRUE(port_is_free(port));
  }
}

TEST(TcpRelay, CarriesTheSendersBytesUnchanged) {
  Sink sink;
  const int port = bed::free_port();
  auto relay = relay_async("127.0.0.1", port, sink.port());
  const std::string bytes = random_bytes(3 * 1024 * 1024 + 17);
  int fd = connect_from("127.0.0.1", port);
  ASSERT_GE(fd, 0);
  send_all(fd, bytes);
  close(fd);
  EXPECT_EQ(relay.get(), 0);
  EXPECT_EQ(sink.bytes(), bytes);
  EXPECT_TRUE(port_is_free(port));
}

TEST(TcpRelay, WhatASenderSentBeforeItPausesReachesTheDataPortDuringThePause) {
  Sink sink;
  const int port = bed::free_port();
  auto relay = relay_async("127.0.0.1", port, sink.port(), {std::chrono::seconds(8), 600ms});
  int fd = connect_from("127.0.0.1", port);
  ASSERT_GE(fd, 0);
  // A few bytes, then several chunks ending in a part segment; after each
  // the sender waits with its connection open: none of it may wait for
  // bytes still to come.
  std::string sent;
  for (const std::string& part : {random_bytes(1000, 1), random_bytes(5 * 65536 + 1000, 2)}) {
    send_all(fd, part);
    sent += part;
    EXPECT_TRUE(bed::eventually([&] { return sink.received() == sent.size(); }, 5s))
        << sink.received() << " of " << sent.size() << " bytes arrived";
  }
  close(fd);
  EXPECT_EQ(relay.get(), 0);
  EXPECT_EQ(sink.bytes(), sent);
}

TEST(TcpRelay, ASenderThatClosesAtOnceGivesAnEmptyTitle) {
  Sink sink;
  const int port = bed::free_port();
  auto relay = relay_async("127.0.0.1", port, sink.port());
  int fd = connect_from("127.0.0.1", port);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(relay.get(), 0);
  EXPECT_EQ(sink.bytes(), "");  // waits for the sink's end, so connected is known
  EXPECT_TRUE(sink.connected());
}

TEST(TcpRelay, NoSenderWithinTheWindowClosesTheListener) {
  Sink sink;
  const int port = bed::free_port();
  EXPECT_EQ(relay_async("127.0.0.1", port, sink.port()).get(), 104);
  EXPECT_FALSE(sink.connected());
  EXPECT_TRUE(port_is_free(port));
}

TEST(TcpRelay, ASenderFromAnotherAddressIsTurnedAwayAndTheWindowGoesOn) {
  Sink sink;
  const int port = bed::free_port();
  auto relay = relay_async("127.0.0.1", port, sink.port(), {std::chrono::seconds(8), 600ms});
  int stranger = connect_from("127.0.0.2", port);
  ASSERT_GE(stranger, 0);
  send_all(stranger, "not this");
  char c;
  EXPECT_LE(recv(stranger, &c, 1, 0), 0);  // closed by the relay
  close(stranger);

  int fd = connect_from("127.0.0.1", port);
  send_all(fd, "the movie");
  close(fd);
  EXPECT_EQ(relay.get(), 0);
  EXPECT_EQ(sink.bytes(), "the movie");
}

TEST(TcpRelay, OnlyAStrangerWithinTheWindowIsATimeOut) {
  Sink sink;
  const int port = bed::free_port();
  auto relay = relay_async("127.0.0.2", port, sink.port());
  int stranger = connect_from("127.0.0.1", port);
  ASSERT_GE(stranger, 0);
  EXPECT_EQ(relay.get(), 104);
  close(stranger);
  EXPECT_FALSE(sink.connected());
}

TEST(TcpRelay, APortInUseIsABindError) {
  Sink sink;
  const int port = bed::free_port();
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = ipv4("127.0.0.1", port);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  EXPECT_EQ(relay_async("127.0.0.1", port, sink.port()).get(), 102);
  close(holder);
}

TEST(TcpRelay, NoDataPortIsAConnectError) {
  const int port = bed::free_port(), nobody = bed::free_port();
  auto relay = relay_async("127.0.0.1", port, nobody);
  int fd = connect_from("127.0.0.1", port);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(relay.get(), 108);
  close(fd);
}

TEST(TcpRelay, ADataPortThatResetsMidStreamIsAWriteErrorNotADeadProcess) {
  Sink sink(200000);
  const int port = bed::free_port();
  auto relay = relay_async("127.0.0.1", port, sink.port(), {std::chrono::seconds(8), 600ms});
  int fd = connect_from("127.0.0.1", port);
  ASSERT_GE(fd, 0);
  std::thread sender([&] { send_all(fd, random_bytes(64 * 1024 * 1024)); });
  EXPECT_EQ(relay.get(), 111);
  shutdown(fd, SHUT_RDWR);
  sender.join();
  close(fd);
}

// Either side of the relay may stop without closing: a sender that sends a
// little and then nothing, a data port that stops taking bytes. Each ends
// the relay at the idle limit with its side's code.
TEST(TcpRelay, ASideThatStopsMovingEndsTheRelayAtTheIdleLimit) {
  struct {
    const char* what;
    long stall_after;        // the data port reads this much, then stops (-1: never)
    std::size_t sent;        // what the sender sends before it stops
    int code;
  } cases[] = {
      {"the sender stalls", -1, 1000, 112},
      {"the data port stops reading", 100000, 64 * 1024 * 1024, 111},
  };
  for (const auto& c : cases) {
    Sink sink(-1, c.stall_after);
    const std::string bytes = random_bytes(c.sent);  // made before the relay's clock runs
    const int port = bed::free_port();
    auto relay = relay_async("127.0.0.1", port, sink.port(), kIdle);
    int fd = connect_from("127.0.0.1", port);
    ASSERT_GE(fd, 0) << c.what;
    // The sender keeps its connection open: only the limit ends the relay.
    std::thread sender([&] { send_all(fd, bytes); });
    ASSERT_EQ(relay.wait_for(60s), std::future_status::ready) << c.what;
    EXPECT_EQ(relay.get(), c.code) << c.what;
    shutdown(fd, SHUT_RDWR);
    sender.join();
    close(fd);
    EXPECT_LT(bed::connect_now(port), 0) << c.what;  // nothing listens any more
  }
}

// A slow sender is no stalled one: pauses shorter than the limit go on.
TEST(TcpRelay, PausesShorterThanTheIdleLimitAreNoStall) {
  Sink sink;
  const int port = bed::free_port();
  auto relay = relay_async("127.0.0.1", port, sink.port(), kIdle);
  int fd = connect_from("127.0.0.1", port);
  ASSERT_GE(fd, 0);
  std::string sent;
  for (int i = 0; i < 6; ++i) {
    const std::string part = random_bytes(1000, static_cast<unsigned>(i));
    send_all(fd, part);
    sent += part;
    std::this_thread::sleep_for(300ms);  // together longer than the limit
  }
  close(fd);
  EXPECT_EQ(relay.get(), 0);
  EXPECT_EQ(sink.bytes(), sent);
}

// Sends datagrams to addr:port from a socket of its own, a little apart.
void send_datagrams(const std::string& addr, int port, const std::vector<std::string>& grams) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = ipv4(addr, port);
  for (const std::string& g : grams) {
    sendto(fd, g.data(), g.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::this_thread::sleep_for(2ms);
  }
  close(fd);
}

std::vector<std::string> datagrams(int count, size_t size) {
  std::vector<std::string> grams;
  for (int i = 0; i < count; ++i) grams.push_back(random_bytes(size, static_cast<unsigned>(i)));
  return grams;
}

class McastRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bed::in_private_netns()) GTEST_SKIP() << "multicast is only tested in the namespace";
  }
};

TEST_F(McastRelay, AppendsTheGroupsDatagramsUntilItFallsSilent) {
  Sink sink;
  const int port = bed::free_port("127.0.0.1", SOCK_DGRAM);
  auto relay = relay_async("239.1.2.3", port, sink.port());
  // The relay connects to the data port only after it has joined.
  ASSERT_TRUE(bed::eventually([&] { return sink.connected(); }));
  std::vector<std::string> grams = datagrams(200, 1400);
  grams.insert(grams.begin() + 100, std::string());  // an empty one adds nothing
  grams.push_back(random_bytes(65507, 99));           // the largest IPv4 datagram
  send_datagrams("239.1.2.3", port, grams);
  EXPECT_EQ(relay.get(), 0);
  std::string expected;
  for (const std::string& g : grams) expected += g;
  EXPECT_EQ(sink.bytes(), expected);
}

TEST_F(McastRelay, OnlyTheGroupsDatagramsAreRelayed) {
  Sink sink;
  const int port = bed::free_port("127.0.0.1", SOCK_DGRAM);
  auto relay = relay_async("239.1.2.4", port, sink.port());
  ASSERT_TRUE(bed::eventually([&] { return sink.connected(); }));
  send_datagrams("127.0.0.1", port, {"to the host, not the group"});
  send_datagrams("239.1.2.4", port, {"group"});
  EXPECT_EQ(relay.get(), 0);
  EXPECT_EQ(sink.bytes(), "group");
}

TEST_F(McastRelay, ASilentGroupEndsWithNothingRelayed) {
  Sink sink;
  const int port = bed::free_port("127.0.0.1", SOCK_DGRAM);
  EXPECT_EQ(relay_async("239.1.2.5", port, sink.port()).get(), 0);
  EXPECT_EQ(sink.bytes(), "");
  EXPECT_TRUE(sink.connected());
}

// A data port that stops taking bytes while the group still sends ends the
// multicast relay at the idle limit, not at the group's silence.
TEST_F(McastRelay, ADataPortThatStopsReadingEndsTheRelayAtTheIdleLimit) {
  Sink sink(-1, 100000);
  const int port = bed::free_port("127.0.0.1", SOCK_DGRAM);
  auto relay = relay_async("239.1.2.7", port, sink.port(), kIdle);
  ASSERT_TRUE(bed::eventually([&] { return sink.connected(); }));
  std::atomic<bool> ended{false};
  std::thread group([&] {
    const std::vector<std::string> grams = datagrams(20, 60000);
    while (!ended) send_datagrams("239.1.2.7", port, grams);
  });
  const std::future_status status = relay.wait_for(60s);
  ended = true;
  group.join();
  ASSERT_EQ(status, std::future_status::ready);
  EXPECT_EQ(relay.get(), 210);
}

TEST_F(McastRelay, FailuresBeforeTheFirstDatagram) {
  const int port = bed::free_port("127.0.0.1", SOCK_DGRAM);
  Sink sink;
  // Above the groups: no group to join.
  EXPECT_EQ(relay_async("240.0.0.1", port, sink.port()).get(), 203);
  // The port of the group is taken.
  int holder = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa = ipv4("239.1.2.6", port);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  EXPECT_EQ(relay_async("239.1.2.6", port, sink.port()).get(), 202);
  close(holder);
  // Nobody at the data port.
  EXPECT_EQ(relay_async("239.1.2.6", port, bed::free_port()).get(), 205);
  EXPECT_FALSE(sink.connected());
}

}  // namespace
