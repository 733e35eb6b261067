// fake_binder.cpp -- the test's faulty rpcbind.
#include "fake_binder.h"

#include "bed.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cmtest {

namespace {

// Appends v as four bytes in network (big-endian) order, the order XDR and the RPC record mark
// both use.
void put32(std::string& out, std::uint32_t v) {
  const std::uint32_t n = htonl(v);
  out.append(reinterpret_cast<const char*>(&n), 4);
}

// Reads the four bytes at offset at as a big-endian word; the caller must hold at least at + 4
// bytes, which answer ensures by reading eight before it calls this.
std::uint32_t get32(const std::string& in, std::size_t at) {
  std::uint32_t n = 0;
  std::memcpy(&n, in.data() + at, 4);
  return ntohl(n);
}

}  // namespace

// The body is seven words, 28 bytes, so the record mark is 0x80000000 | 28 = 0x8000001C: the high
// bit marks the record's last fragment and the low bits hold the body's length.
std::string getport_reply(std::uint32_t xid, std::uint32_t port) {
  std::string body;
  put32(body, xid);
  put32(body, 1);  // REPLY
  put32(body, 0);  // MSG_ACCEPTED
  put32(body, 0);  // verifier AUTH_NONE, no bytes
  // The verifier's length: zero bytes follow it.
  put32(body, 0);
  put32(body, 0);  // SUCCESS
  put32(body, port);
  std::string record;
  put32(record, 0x80000000u | static_cast<std::uint32_t>(body.size()));
  return record + body;
}

// When bind or listen fails, why_ takes the reason and listener_ stays -1, so ok() is false and no
// thread starts.
FakeBinder::FakeBinder(std::string address, Kind kind, std::uint32_t port_answer)
    : address_(std::move(address)), kind_(kind), port_answer_(port_answer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in at = bed::ipv4(address_, 111);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
      ::listen(fd, kind_ == Kind::full_queue ? 0 : 8) != 0) {
    why_ = address_ + ":111: " + std::strerror(errno);
    ::close(fd);
    return;
  }
  listener_ = fd;
  if (kind_ == Kind::full_queue) {
    // Connections that nobody accepts fill the queue; the kernel then drops
    // every further SYN, so a connect waits as long as its caller lets it.
    for (int& filler : fillers_) {
      // Each filler connects without blocking, and the poll gives its handshake up to 200 ms to
      // finish before the next one starts; failures here are not checked.
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<const sockaddr*>(&at), sizeof at);
      pollfd p{filler, POLLOUT, 0};
      ::poll(&p, 1, 200);
    }
    return;
  }
  // Only the kinds that accept get a thread; for full_queue thread_ stays unjoinable, which the
  // destructor allows for.
  thread_ = std::thread([this] { serve(); });
}

FakeBinder::~FakeBinder() {
  // stop_ is set before the join so that serve, answer and wait_or_stop see it within one 50 ms
  // poll or 20 ms sleep; descriptors are closed only after the thread has ended.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (int filler : fillers_)
    if (filler >= 0) ::close(filler);
  if (listener_ >= 0) ::close(listener_);
}

bool FakeBinder::wait_or_stop(int ms) {
  // Sleeps in 20 ms steps, 25 of them for pause_ms, and returns false as soon as stop_ is seen, so
  // a pause never holds up the destructor.
  for (int waited = 0; waited < ms; waited += 20) {
    if (stop_) return false;
    ::usleep(20 * 1000);
  }
  return !stop_;
}

void FakeBinder::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The 50 ms poll lets the loop recheck stop_; connections are served one at a time and each is
    // closed after its answer.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd);
    ::close(fd);
  }
}

void FakeBinder::answer(int fd) {
  // The call: its record mark, then its xid.
  std::string call;
  // Only the first eight bytes matter, the record mark and the xid at offset 4; the rest of the
  // call is never read.
  while (call.size() < 8) {
    pollfd p{fd, POLLIN, 0};
    if (stop_) return;
    if (::poll(&p, 1, 50) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    call.append(buffer, static_cast<std::size_t>(n));
  }
  const std::uint32_t xid = get32(call, 4);
  switch (kind_) {
    case Kind::answers:
      bed::send_all(fd, getport_reply(xid, port_answer_));
      return;
    case Kind::other_xid:
      // Sixty of them, so that a client without a bound of its own ends too.
      for (std::uint32_t other = xid + 1; other != xid + 61 && wait_or_stop(pause_ms); ++other)
        if (!bed::send_all(fd, getport_reply(other, port_answer_))) return;
      return;
    case Kind::trickle: {
      const std::string reply = getport_reply(xid, port_answer_);
      // The 32-byte reply (4-byte mark and 28-byte body) takes about 16 seconds at one byte per
      // pause.
      for (char byte : reply)
        if (!wait_or_stop(pause_ms) || !bed::send_all(fd, std::string(1, byte))) return;
      return;
    }
    case Kind::full_queue:
      return;
  }
}

}  // namespace cmtest
