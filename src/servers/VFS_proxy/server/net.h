// net.h -- the socket calls of the upload relay, each retrying interrupted
// calls and answering plainly, so that the relay reads as its steps.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace net {

// Owns one descriptor and closes it once.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

enum class Lookup { ok, no_answer, no_address };

// The first IPv4 address of a host name or dotted address, in host byte
// order. Safe to call from several threads at once.
Lookup lookup_ipv4(const std::string& host, uint32_t& addr);

// "a.b.c.d" for an address in host byte order.
std::string dotted(uint32_t addr);

Fd tcp_socket();
Fd udp_socket();
bool bind_to(int fd, uint32_t addr, uint16_t port);
bool listen_on(int fd, int backlog);

enum class Wait { ready, timeout, error, other };
// Waits until fd is readable, for at most limit.
Wait wait_readable(int fd, std::chrono::milliseconds limit);

// Accepts one connection; peer gets its IPv4 address. Invalid Fd on failure.
Fd accept_one(int fd, uint32_t& peer);
bool connect_to(int fd, uint32_t addr, uint16_t port);
bool set_receive_buffer(int fd, int bytes);
bool set_send_buffer(int fd, int bytes);
// Joins the group on the default interface.
bool join_group(int fd, uint32_t group);

// read(2)/recv(2): bytes read, 0 at the end, -1 on failure.
long read_some(int fd, char* buf, std::size_t size);
// Writes every byte, continuing after partial writes; a peer that has gone
// makes it fail, never raises SIGPIPE.
bool write_all(int fd, const char* buf, std::size_t size);

}  // namespace net
