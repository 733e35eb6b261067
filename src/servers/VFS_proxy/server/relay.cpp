// relay.cpp -- the TCP and multicast upload relays and their entry point.
#include "relay.h"

#include "net.h"
#include "trace.h"

#include <netinet/in.h>

#include <vector>

namespace {

[[noreturn]] void fail(int code) { throw copy_exception(code, relay_error_text(code)); }

uint16_t port16(unsigned int port) { return static_cast<uint16_t>(port & 0xFFFF); }

uint32_t lookup_or_fail(const std::string& host, int no_answer, int no_address) {
  uint32_t addr = 0;
  switch (net::lookup_ipv4(host, addr)) {
    case net::Lookup::ok:
      return addr;
    case net::Lookup::no_answer:
      fail(no_answer);
    case net::Lookup::no_address:
      fail(no_address);
  }
  fail(no_answer);
}

// Waits for a connection from source_addr within the window; connections from
// other addresses are closed unread, and the window is not restarted for them.
net::Fd accept_sender(int listener, uint32_t source_addr, std::chrono::milliseconds window) {
  using clock = std::chrono::steady_clock;
  const auto end = clock::now() + window;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now());
    if (left.count() <= 0) fail(104);
    switch (net::wait_readable(listener, left)) {
      case net::Wait::ready: break;
      case net::Wait::timeout: fail(104);
      case net::Wait::error: fail(103);
      case net::Wait::other: fail(105);
    }
    uint32_t peer = 0;
    net::Fd conn = net::accept_one(listener, peer);
    if (!conn.valid()) fail(106);
    if (peer == source_addr) return conn;
    trace("<<tcp2tcp>> refused a sender from " + net::dotted(peer));
  }
}

}  // namespace

const char* relay_error_text(int code) {
  switch (code) {
    case 1: return "gethostbyname() for 'from' side failed";
    case 2: return "Can't get IP address for the given hostname";
    case 3: return "gethostbyname() for 'to' side failed";
    case 4: return "Can't get IP address for the given hostname";
    case 101: return "Can't create socket";
    case 102: return "Can't bind to the given port";
    case 103: return "Waiting for a client failed";
    case 104: return "Timeout expired for a call from a client";
    case 105: return "Unknown error from select()";
    case 106: return "Can't accept a client request";
    case 107: return "Can't create socket";
    case 108: return "Can't connect to 'to' host";
    case 109: return "Can't set socket receiver buffer size";
    case 110: return "Can't set socket send buffer size";
    case 111: return "Write error...aborting.";
    case 112: return "Read error...aborting.";
    case 113: return "Can't listen on the given port";
    case 201: return "Can't create socket";
    case 202: return "Can't bind to the given port";
    case 203: return "Can't join a multicast group";
    case 204: return "Can't create socket";
    case 205: return "Can't connect to 'to' host";
    case 206: return "Can't set socket send buffer size";
    case 207: return "Waiting for a client failed";
    case 209: return "Unknown error from select()";
    case 210: return "Write error...aborting.";
    default: return "";
  }
}

bool is_multicast_source(uint32_t source) { return source > 0xE0000000u; }

int copy_data(const std::string& from_host, unsigned int from_port, const std::string& to_host,
              unsigned int to_port, const RelayLimits& limits) {
  trace("<<copy_data>> from " + from_host + " " + std::to_string(from_port) + " to " + to_host +
        " " + std::to_string(to_port));
  const uint32_t source = lookup_or_fail(from_host, 1, 2);
  const uint32_t destination = lookup_or_fail(to_host, 3, 4);
  if (is_multicast_source(source)) return mcast2tcp(source, from_port, destination, to_port, limits);
  return tcp2tcp(from_port, source, destination, to_port, limits);
}

int tcp2tcp(unsigned int port, uint32_t source_addr, uint32_t to_addr, unsigned int to_port,
            const RelayLimits& limits) {
  trace("<<tcp2tcp>> invoked.");
  net::Fd listener = net::tcp_socket();
  if (!listener.valid()) fail(101);
  if (!net::bind_to(listener.get(), INADDR_ANY, port16(port))) fail(102);
  if (!net::listen_on(listener.get(), 1)) fail(113);

  net::Fd sender = accept_sender(listener.get(), source_addr, limits.accept_window);

  net::Fd cm = net::tcp_socket();
  if (!cm.valid()) fail(107);
  if (!net::connect_to(cm.get(), to_addr, port16(to_port))) fail(108);
  if (!net::set_receive_buffer(sender.get(), kSocketBuffer)) fail(109);
  if (!net::set_send_buffer(cm.get(), kSocketBuffer)) fail(110);

  std::vector<char> buffer(kRelayChunk);
  for (;;) {
    long n = net::read_some(sender.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) fail(112);
    if (!net::write_all(cm.get(), buffer.data(), static_cast<std::size_t>(n))) fail(111);
  }
  listener.reset();
  sender.reset();
  cm.reset();
  return 0;
}

int mcast2tcp(uint32_t group, unsigned int port, uint32_t to_addr, unsigned int to_port,
              const RelayLimits& limits) {
  trace("<<mcast2tcp>> invoked.");
  net::Fd udp = net::udp_socket();
  if (!udp.valid()) fail(201);
  // Bound to the group itself, so that only the group's datagrams arrive;
  // an address that is no group cannot be joined.
  if (!IN_MULTICAST(group)) fail(203);
  if (!net::bind_to(udp.get(), group, port16(port))) fail(202);
  if (!net::join_group(udp.get(), group)) fail(203);

  net::Fd cm = net::tcp_socket();
  if (!cm.valid()) fail(204);
  if (!net::connect_to(cm.get(), to_addr, port16(to_port))) fail(205);
  if (!net::set_send_buffer(cm.get(), kSocketBuffer)) fail(206);

  std::vector<char> buffer(kDatagramBuffer);
  for (;;) {
    switch (net::wait_readable(udp.get(), limits.silence)) {
      case net::Wait::ready: break;
      case net::Wait::timeout:
        udp.reset();
        cm.reset();
        return 0;
      case net::Wait::error: fail(207);
      case net::Wait::other: fail(209);
    }
    long n = net::read_some(udp.get(), buffer.data(), buffer.size());
    // A failed or empty receive writes nothing; the wait starts anew.
    if (n > 0 && !net::write_all(cm.get(), buffer.data(), static_cast<std::size_t>(n))) fail(210);
  }
}
