// relay.h -- the upload relay: the bytes of one TCP sender, or of the
// datagrams of one multicast group, pushed unchanged into the content
// manager's data connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

// The relay's one error: a code of the relay's table and its fixed text.
class copy_exception {
 public:
  copy_exception(int error_code, std::string error_text)
      : code(error_code), text(std::move(error_text)) {}
  int code;
  std::string text;
};

// How long the relay waits. The defaults are the gateway's; tests shorten them.
struct RelayLimits {
  // Total time for an acceptable TCP sender to connect, from the first wait.
  std::chrono::milliseconds accept_window{std::chrono::seconds(20)};  // CLIENT_TIMEOUT
  // Time without a datagram that ends a multicast relay.
  std::chrono::milliseconds silence{std::chrono::seconds(2)};  // MCAST_TIMEOUT
};

// Sizes of the relay's buffers, in bytes.
constexpr int kRelayChunk = 262144;       // one read of the TCP relay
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
