// The system-call module: bounded and interrupted connects, the reasons a
// call failed, dotted IPv4 texts, small files, datagrams and splices.
#include "address.h"
#include "bed.h"
#include "error.h"
#include "file_lock.h"
#include "small_file.h"
#include "socket.h"

#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

sys::Ipv4 loopback(int last = 1) { return 0x7F000000u | static_cast<sys::Ipv4>(last); }

// A listener whose accept queue is full, so that a new SYN goes unanswered
// and a connect to it waits; port gets its port.
struct FullListener {
  sys::Fd listener, filler;
  std::uint16_t port = 0;
  FullListener() {
    std::error_code ec;
    listener = sys::tcp_socket(ec);
    EXPECT_TRUE(sys::bind_to(listener.get(), loopback(), 0, ec));
    EXPECT_TRUE(sys::listen_on(listener.get(), 0, ec));
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    filler = sys::tcp_socket(ec);
    EXPECT_TRUE(sys::connect_to(filler.get(), loopback(), port, 5s, ec)) << ec.message();
  }
};

std::atomic<int> interruptions{0};

// A connect interrupted by a signal goes on: it is waited for, and the
// connection is made all the same.
TEST(Connect, AnInterruptedConnectStillConnects) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer holds a signal back from a thread blocked in poll, so
  // nothing would interrupt the wait.
  GTEST_SKIP() << "signals are deferred under ThreadSanitizer";
#endif
  FullListener full;
  interruptions = 0;
  struct sigaction interrupt {}, before{};
  interrupt.sa_handler = [](int) { ++interruptions; };  // no SA_RESTART
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGUSR1, &interrupt, &before);

  std::error_code ec;
  sys::Fd fd = sys::tcp_socket(ec);
  std::atomic<int> connected{-1};
  std::thread t([&] { connected = sys::connect_to(fd.get(), loopback(), full.port, 60s, ec); });
  // Once the SYN is out the thread waits for its answer, and the signal
  // interrupts that wait.
  EXPECT_TRUE(bed::eventually([&] {
    tcp_info info{};
    socklen_t n = sizeof info;
    return getsockopt(fd.get(), IPPROTO_TCP, TCP_INFO, &info, &n) == 0 &&
           info.tcpi_state == TCP_SYN_SENT;
  }));
  pthread_kill(t.native_handle(), SIGUSR1);
  const int first = accept(full.listener.get(), nullptr, nullptr);
  t.join();
  EXPECT_TRUE(bed::eventually([] { return interruptions.load() == 1; }));
  EXPECT_EQ(connected.load(), 1) << ec.message();
  sigaction(SIGUSR1, &before, nullptr);
  close(first);
}

TEST(Connect, AnUnansweredConnectEndsAtItsLimitAndRefusalsKeepTheirReason) {
  FullListener full;
  std::error_code ec;
  sys::Fd fd = sys::tcp_socket(ec);
  EXPECT_FALSE(sys::connect_to(fd.get(), loopback(), full.port, 200ms, ec));
  EXPECT_EQ(ec, std::errc::timed_out);

  sys::Fd refused = sys::tcp_socket(ec);
  EXPECT_FALSE(sys::connect_to(refused.get(), loopback(),
                               static_cast<std::uint16_t>(bed::free_port()), 5s, ec));
  EXPECT_EQ(ec, std::errc::connection_refused);
}

TEST(Send, APeerThatLeftIsAnErrorNotASignal) {
  FullListener full;
  std::error_code ec;
  sys::Fd taken(accept(full.listener.get(), nullptr, nullptr));
  ASSERT_TRUE(taken.valid());
  taken.reset();
  const std::string chunk(65536, 'x');
  bool sent = true;
  for (int i = 0; i < 100 && sent; ++i) sent = sys::send_all(full.filler.get(), chunk, ec);
  EXPECT_FALSE(sent);
  EXPECT_TRUE(ec == std::errc::broken_pipe || ec == std::errc::connection_reset) << ec.message();
}

// A connected pair on loopback: the first end made by connect, the second by accept.
struct Pair {
  sys::Fd near, far;
  Pair() {
    FullListener listener;
    std::error_code ec;
    sys::Ipv4 peer = 0;
    far = sys::accept_one(listener.listener.get(), peer, ec);
    near = std::move(listener.filler);
    EXPECT_TRUE(far.valid()) << ec.message();
  }
};

// A receive that nothing answers and a send that nothing takes end at the
// socket's limits; each byte that moves starts the limit again.
TEST(IdleLimits, AReceiveAndASendThatCannotMoveFailAsTimedOut) {
  Pair pair;
  std::error_code ec;
  ASSERT_TRUE(sys::set_receive_limit(pair.near.get(), 200ms, ec)) << ec.message();
  ASSERT_TRUE(sys::set_send_limit(pair.near.get(), 200ms, ec)) << ec.message();
  char c = 0;
  EXPECT_EQ(sys::receive(pair.near.get(), &c, 1, ec), -1);
  EXPECT_EQ(ec, std::errc::timed_out) << ec.message();

  ASSERT_TRUE(sys::send_all(pair.far.get(), "x", ec));
  ec.clear();
  EXPECT_EQ(sys::receive(pair.near.get(), &c, 1, ec), 1);
  EXPECT_FALSE(ec);

  // The far end reads nothing: the buffers fill, and then the send stops.
  const std::string chunk(1 << 20, 'x');
  bool sent = true;
  for (int i = 0; i < 64 && sent; ++i) sent = sys::send_all(pair.near.get(), chunk, ec);
  EXPECT_FALSE(sent);
  EXPECT_EQ(ec, std::errc::timed_out) << ec.message();
}

TEST(Address, DottedIpv4IsReadFromItsOwnBytes) {
  struct {
    std::string text;
    bool valid;
    sys::Ipv4 addr;
  } cases[] = {
      {"127.0.0.1", true, 0x7F000001u},
      {"255.255.255.255", true, 0xFFFFFFFFu},
      {"0.0.0.0", true, 0},
      {std::string("127.0.0.1\0AAAA", 14), false, 0},
      {"127.0.0.1 ", false, 0},
      {" 127.0.0.1", false, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},
      {"256.1.1.1", false, 0},
      {"01.2.3.4", false, 0},
      {"1.2.3.0004", false, 0},
      {"1..2.3", false, 0},
      {"localhost", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    sys::Ipv4 addr = 0;
    EXPECT_EQ(sys::parse_dotted_ipv4(c.text, addr), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(addr, c.addr) << c.text;
      EXPECT_EQ(sys::dotted(addr), c.text);
    }
  }
}

TEST(Address, LookupsAnswerWithTheResolversReason) {
  std::error_code ec;
  sys::Ipv4 addr = 0;
  EXPECT_EQ(sys::lookup_ipv4("localhost", addr, ec), sys::Lookup::ok);
  EXPECT_EQ(addr, loopback());
  EXPECT_EQ(sys::lookup_ipv4("no-such-host.invalid", addr, ec), sys::Lookup::no_answer);
  EXPECT_FALSE(ec.message().empty());
}

TEST(SmallFile, OnlyRegularFilesAndTheirReasons) {
  const std::string dir = bed::make_temp_dir("sysfile");
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  bed::write_file(dir + "/f", "abcdef");
  struct {
    std::string path;
    std::error_code reason;  // empty: read
  } cases[] = {
      {dir + "/f", {}},
      {dir + "/none", std::error_code(ENOENT, std::system_category())},
      {dir, sys::Refusal::not_regular_file},
      {fifo, sys::Refusal::not_regular_file},
      {"/dev/zero", sys::Refusal::not_regular_file},
  };
  for (const auto& c : cases) {
    std::string text;
    mode_t mode = 0;
    std::error_code ec;
    EXPECT_EQ(sys::read_small_file(c.path, 4, text, mode, ec), !c.reason) << c.path;
    EXPECT_EQ(ec, c.reason) << c.path << ": " << ec.message();
    if (!c.reason) {
      EXPECT_EQ(text, "abcd");
    }
  }
}

// A directory's own lock is held against every other open of it, whatever
// path reaches it, and no rename of a file in it frees it; a lock file's
// head is told only while that very file is held.
TEST(DirectoryLock, HeldThroughEveryPathAndEveryRenameInIt) {
  const std::string base = bed::make_temp_dir("syslock");
  const std::string home = base + "/home", link = base + "/link";
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(symlink(home.c_str(), link.c_str()), 0);
  std::error_code ec;
  sys::Dir first = sys::Dir::open(home, ec);
  ASSERT_TRUE(first.valid()) << ec.message();
  ASSERT_EQ(sys::lock_directory(first, ec), sys::LockState::held) << ec.message();
  sys::FileLock file = sys::lock_file(first, "lock");
  ASSERT_EQ(file.state, sys::LockState::held) << file.ec.message();
  ASSERT_TRUE(sys::rewrite_locked(file.fd, "42\n", ec));

  sys::Dir second = sys::Dir::open(link, ec);
  ASSERT_TRUE(second.valid()) << ec.message();
  EXPECT_EQ(sys::lock_directory(second, ec), sys::LockState::busy);
  EXPECT_EQ(sys::locked_file_head(second, "lock"), std::optional<std::string>("42\n"));
  ASSERT_EQ(rename((home + "/lock").c_str(), (home + "/moved").c_str()), 0);
  EXPECT_EQ(sys::locked_file_head(second, "lock"), std::nullopt) << "no file of that name";
  bed::write_file(home + "/lock", "42\n");
  EXPECT_EQ(sys::locked_file_head(second, "lock"), std::nullopt) << "a file nobody holds";
  EXPECT_EQ(sys::lock_directory(second, ec), sys::LockState::busy) << "a rename freed it";
  EXPECT_EQ(sys::lock_file(second, "lock").state, sys::LockState::held) << "the new file";

  first = sys::Dir();  // closed: its lock goes with it
  EXPECT_EQ(sys::lock_directory(second, ec), sys::LockState::held);
}

TEST(Datagram, SentWithoutWaitingToAnUnconnectedPeer) {
  std::error_code ec;
  sys::Fd receiver = sys::udp_socket(ec);
  const auto port = static_cast<std::uint16_t>(bed::free_port("127.0.0.1", SOCK_DGRAM));
  ASSERT_TRUE(sys::bind_to(receiver.get(), loopback(), port, ec));
  sys::Fd sender = sys::udp_socket(ec);
  ASSERT_TRUE(sys::send_datagram(sender.get(), loopback(), port, "notice 1", ec));
  ASSERT_EQ(sys::wait_readable(receiver.get(), 5s, ec), sys::Wait::ready);
  char buffer[64];
  const long n = sys::receive(receiver.get(), buffer, sizeof buffer, ec);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0)), "notice 1");
}

}  // namespace
