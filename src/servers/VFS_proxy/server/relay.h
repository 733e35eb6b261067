// relay.h -- the upload relay: the bytes of one TCP sender, or of the
// datagrams of one multicast group, pushed unchanged into the content
// manager's data connection.
#pragma once

#include "socket.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

// The relay's codes, grouped by where they arise: the lookups, the TCP
// relay (1xx) and the multicast relay (2xx).
enum RelayCode : int {
  kFromLookupFailed = 1,
  kFromNoAddress = 2,
  kToLookupFailed = 3,
  kToNoAddress = 4,
  kTcpListenSocket = 101,
  kTcpBind = 102,
  kTcpWaitFailed = 103,
  kTcpAcceptTimeout = 104,
  kTcpWaitError = 105,
  kTcpAccept = 106,
  kTcpDataSocket = 107,
  kTcpConnect = 108,
  kTcpReceiveBuffer = 109,
  kTcpSendBuffer = 110,
  kTcpWrite = 111,
  kTcpRead = 112,
  kTcpListen = 113,
  kMcastSocket = 201,
  kMcastBind = 202,
  kMcastJoin = 203,
  kMcastDataSocket = 204,
  kMcastConnect = 205,
  kMcastSendBuffer = 206,
  kMcastWaitFailed = 207,
  kMcastWaitError = 209,
  kMcastWrite = 210,
};

// The relay's one error: a code of the relay's table and its fixed text,
// and the system's reason when there was one.
class copy_exception {
 public:
  copy_exception(int error_code, std::string error_text, std::error_code why = {})
      : code(error_code), text(std::move(error_text)), reason(why) {}
  int code;
  std::string text;
  std::error_code reason;
};

// How long the relay waits. The defaults are the gateway's; tests shorten them.
struct RelayLimits {
  // Total time for an acceptable TCP sender to connect, from the first wait.
  std::chrono::milliseconds accept_window{std::chrono::seconds(20)};  // CLIENT_TIMEOUT
  // Time without a datagram that ends a multicast relay.
  std::chrono::milliseconds silence{std::chrono::seconds(2)};  // MCAST_TIMEOUT
  // Time for the content manager's data port to answer a connect.
  std::chrono::milliseconds connect{std::chrono::seconds(60)};
  // Time without a byte from the TCP sender, or without one taken by the
  // data port, that ends a relay with kTcpRead or kTcpWrite (kMcastWrite).
  std::chrono::milliseconds idle{std::chrono::seconds(60)};
};

// Sizes of the relay's buffers, in bytes.
constexpr int kRelayChunk = 262144;       // one chunk of the TCP relay (its pipe)
constexpr int kDatagramBuffer = 65536;    // holds any IPv4 datagram
constexpr int kSocketBuffer = 65536;      // SO_RCVBUF / SO_SNDBUF

// The fixed text of a relay error code ("" for a code the relay never raises).
const char* relay_error_text(int code);

// True when a source address (host byte order) names a multicast group: one
// unsigned comparison, 224.0.0.0 itself being TCP.
bool is_multicast_source(uint32_t source);

// Relays one upload from from_host:from_port (a TCP sender, or a group when
// the address lies above 224.0.0.0) to to_host:to_port. Returns 0 once the
// source has finished and the data connection is closed after its last byte;
// raises copy_exception otherwise. Every socket it opened is closed on return.
int copy_data(const std::string& from_host, unsigned int from_port, const std::string& to_host,
              unsigned int to_port, const RelayLimits& limits = RelayLimits());

// The TCP relay: listens on port, takes one connection from source_addr,
// connects to to_addr:to_port and relays until the sender closes.
int tcp2tcp(unsigned int port, uint32_t source_addr, uint32_t to_addr, unsigned int to_port,
            const RelayLimits& limits = RelayLimits());

// The multicast relay: receives the group's datagrams on port and appends
// them to the connection to to_addr:to_port until the group falls silent.
int mcast2tcp(uint32_t group, unsigned int port, uint32_t to_addr, unsigned int to_port,
              const RelayLimits& limits = RelayLimits());

// Moves every byte from one connected socket to another until the first one
// ends, in chunks of at most kRelayChunk: spliced through a pipe of that
// size where the kernel allows (each chunk what the sender has sent), else
// read and written through a buffer. Raises kTcpRead or kTcpWrite, also
// when a receive or send limit set on the sockets passed. A peer that left
// is a write error, never SIGPIPE. The helper of tcp2tcp, apart for tests.
void relay_stream(int from, int to);
