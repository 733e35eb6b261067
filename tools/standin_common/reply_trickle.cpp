// reply_trickle.cpp -- a reply caught on its way out, then sent byte by byte.
#include "reply_trickle.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

namespace standin {

namespace {

std::uint32_t u32_at(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
  return v;
}

std::string u32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// What a socket holds now, read without waiting.
std::string drain(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return out;
  }
}

// serve's output on transport, caught in a socket pair put in the place of
// the caller's connection for that time.
std::string caught(SVCXPRT* transport, const std::function<void()>& serve) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
  const int own = ::fcntl(transport->xp_fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0 || ::dup2(pair[0], transport->xp_fd) < 0) {
    if (own >= 0) ::close(own);
    ::close(pair[0]);
    ::close(pair[1]);
    return {};
  }
  serve();
  ::dup2(own, transport->xp_fd);
  ::close(own);
  ::close(pair[0]);
  std::string out = drain(pair[1]);
  ::close(pair[1]);
  return out;
}

// Waits pause_ms; true as soon as the caller ends or shuts its connection,
// so that the next caller is served at once.
bool caller_left(int fd, long long pause_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(pause_ms);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLRDHUP, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return true;
    if (n > 0) std::this_thread::sleep_for(left);  // bytes of a next call: not an end
  }
}

}  // namespace

std::string padded_verifier(const std::string& record) {
  // mark, xid, REPLY (1), MSG_ACCEPTED (0), flavour, length: 24 bytes.
  if (record.size() < 24) return {};
  const std::uint32_t mark = u32_at(record, 0);
  const std::uint32_t length = mark & 0x7fffffffu;
  if (!(mark & 0x80000000u) || length != record.size() - 4) return {};
  if (u32_at(record, 8) != 1 || u32_at(record, 12) != 0) return {};
  const std::uint32_t old = u32_at(record, 20);
  const std::size_t rest = 24 + ((old + 3) & ~3u);
  if (old > kMaxVerifier || rest > record.size()) return {};
  std::string body = record.substr(4, 16) + u32(kMaxVerifier) + std::string(kMaxVerifier, '\0') +
                     record.substr(rest);
  return u32(0x80000000u | static_cast<std::uint32_t>(body.size())) + body;
}

Trickled trickle_reply(SVCXPRT* transport, long long pause_ms, const std::function<void()>& serve) {
  const std::string reply = caught(transport, serve);
  const std::string padded = padded_verifier(reply);
  const std::string& out = padded.empty() ? reply : padded;
  Trickled t;
  t.total = out.size();
  for (char byte : out) {
    if (::send(transport->xp_fd, &byte, 1, MSG_NOSIGNAL) != 1) break;
    ++t.sent;
    if (t.sent < t.total && caller_left(transport->xp_fd, pause_ms)) break;
  }
  return t;
}

}  // namespace standin
