// The pipe splicer on loopback connections: every byte on its way, a peer
// that left as an error and never a signal, and the sockets' limits.
#include "pipe_splicer.h"

#include "bed.h"
#include "socket.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kAsked = 262144;

// A connected pair of loopback TCP sockets: a is the connecting end.
struct TcpPair {
  sys::Fd a, b;
  TcpPair() {
    std::error_code ec;
    sys::Fd listener = sys::tcp_socket(ec);
    EXPECT_TRUE(sys::bind_to(listener.get(), 0x7F000001u, 0, ec));
    EXPECT_TRUE(sys::listen_on(listener.get(), 1, ec));
    sockaddr_in at{};
    socklen_t len = sizeof at;
    getsockname(listener.get(), reinterpret_cast<sockaddr*>(&at), &len);
    a = sys::tcp_socket(ec);
    EXPECT_TRUE(sys::connect_to(a.get(), 0x7F000001u, ntohs(at.sin_port), 5s, ec));
    sys::Ipv4 peer = 0;
    b = sys::accept_one(listener.get(), peer, ec);
  }
};

bool pipe_signal_blocked() {
  sigset_t now;
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  return sigismember(&now, SIGPIPE) == 1;
}

bool pipe_signal_pending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

// Splices what arrives on from into to until from ends or a splice fails:
// the last count (0 at the end, -1 on failure).
long splice_all(sys::PipeSplicer& pipe, int from, int to, std::error_code& ec) {
  for (;;) {
    const long n = pipe.fill(from, ec);
    if (n <= 0) return n;
    EXPECT_LE(static_cast<std::size_t>(n), pipe.capacity());
    for (long left = n; left > 0;) {
      const long m = pipe.drain(to, static_cast<std::size_t>(left), ec);
      if (m < 0) return m;
      left -= m;
    }
  }
}

TEST(PipeSplicer, CarriesEveryByteFromOneConnectionToAnother) {
  std::error_code ec;
  TcpPair in, out;
  sys::PipeSplicer pipe(kAsked, ec);
  ASSERT_TRUE(pipe.valid()) << ec.message();
  EXPECT_GE(pipe.capacity(), kAsked);
  const std::string bytes = bed::random_bytes(3000000);
  std::thread sender([&] {
    std::error_code e;
    EXPECT_TRUE(sys::send_all(in.a.get(), bytes, e));
    in.a.reset();
  });
  std::string got;
  std::thread reader([&] {
    std::error_code e;
    char buffer[65536];
    for (long n; (n = sys::receive(out.b.get(), buffer, sizeof buffer, e)) > 0;)
      got.append(buffer, static_cast<std::size_t>(n));
  });
  EXPECT_EQ(splice_all(pipe, in.b.get(), out.a.get(), ec), 0) << ec.message();
  out.a.reset();
  sender.join();
  reader.join();
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes);
}

// A splice into a connection whose peer left fails; the process lives on,
// and the thread's mask is as it was once the splicer is gone, with no
// SIGPIPE left to come. A thread that held SIGPIPE back itself still does.
TEST(PipeSplicer, APeerThatLeftIsAnErrorAndTheMaskIsAsBefore) {
  for (bool blocked_before : {false, true}) {
    sigset_t pipe_signal, before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(blocked_before ? SIG_BLOCK : SIG_UNBLOCK, &pipe_signal, &before);
    std::error_code ec;
    TcpPair in, out;
    out.b.reset();
    {
      sys::PipeSplicer pipe(kAsked, ec);
      ASSERT_TRUE(pipe.valid());
      EXPECT_TRUE(pipe_signal_blocked());
      std::thread sender([&] {
        std::error_code e;
        sys::send_all(in.a.get(), std::string(8 * 1024 * 1024, 'x'), e);
      });
      EXPECT_LT(splice_all(pipe, in.b.get(), out.a.get(), ec), 0);
      EXPECT_TRUE(ec == std::errc::broken_pipe || ec == std::errc::connection_reset)
          << ec.message();
      shutdown(in.a.get(), SHUT_RDWR);  // ends the sender's wait
      sender.join();
    }
    EXPECT_EQ(pipe_signal_blocked(), blocked_before);
    if (!blocked_before) {
      EXPECT_FALSE(pipe_signal_pending());
    }
    // What a thread that blocked it may have pending is its own to take.
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
}

// A side that stops moving ends the splice at the socket's limit: a sender
// that sends nothing, a receiver that reads nothing.
TEST(PipeSplicer, TheSocketsLimitsBoundEachSplice) {
  for (bool receiving_side : {true, false}) {
    std::error_code ec;
    TcpPair in, out;
    const bool limited = receiving_side ? sys::set_receive_limit(in.b.get(), 300ms, ec)
                                        : sys::set_send_limit(out.a.get(), 300ms, ec);
    ASSERT_TRUE(limited) << ec.message();
    sys::PipeSplicer pipe(kAsked, ec);
    ASSERT_TRUE(pipe.valid());
    std::thread sender([&] {
      std::error_code e;
      if (!receiving_side) sys::send_all(in.a.get(), std::string(64 * 1024 * 1024, 'x'), e);
    });
    EXPECT_LT(splice_all(pipe, in.b.get(), out.a.get(), ec), 0) << receiving_side;
    EXPECT_EQ(ec, std::errc::timed_out) << receiving_side << ": " << ec.message();
    shutdown(in.a.get(), SHUT_RDWR);  // ends the sender's wait
    sender.join();
  }
}

}  // namespace
