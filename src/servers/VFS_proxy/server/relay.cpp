// relay.cpp -- the TCP and multicast upload relays and their entry point.
#include "relay.h"

#include "address.h"
#include "pipe_splicer.h"
#include "trace.h"

#include <netinet/in.h>

#include <vector>

namespace {

[[noreturn]] void fail(int code, std::error_code why = {}) {
  throw copy_exception(code, relay_error_text(code), why);
}

uint16_t port16(unsigned int port) { return static_cast<uint16_t>(port & 0xFFFF); }

uint32_t lookup_or_fail(const std::string& host, int no_answer, int no_address) {
  uint32_t addr = 0;
  std::error_code ec;
  switch (sys::lookup_ipv4(host, addr, ec)) {
    case sys::Lookup::ok:
      return addr;
    case sys::Lookup::no_answer:
      fail(no_answer, ec);
    case sys::Lookup::no_address:
      fail(no_address, ec);
  }
  fail(no_answer, ec);
}

// Waits for a connection from source_addr within the window; connections from
// other addresses are closed unread, and the window is not restarted for them.
sys::Fd accept_sender(int listener, uint32_t source_addr, std::chrono::milliseconds window) {
  using clock = std::chrono::steady_clock;
  const auto end = clock::now() + window;
  std::error_code ec;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now());
    if (left.count() <= 0) fail(kTcpAcceptTimeout);
    switch (sys::wait_readable(listener, left, ec)) {
      case sys::Wait::ready: break;
      case sys::Wait::timeout: fail(kTcpAcceptTimeout);
      case sys::Wait::failed: fail(kTcpWaitFailed, ec);
      case sys::Wait::error_event: fail(kTcpWaitError);
    }
    uint32_t peer = 0;
    sys::Fd conn = sys::accept_one(listener, peer, ec);
    if (!conn.valid()) fail(kTcpAccept, ec);
    if (peer == source_addr) return conn;
    trace("<<tcp2tcp>> refused a sender from " + sys::dotted(peer));
  }
}

// Reads into one buffer, each written whole: for descriptors the kernel
// cannot splice, or when no pipe can be had.
void copy_buffered(int from, int to) {
  std::vector<char> buffer(kRelayChunk);
  std::error_code ec;
  for (;;) {
    const long n = sys::receive(from, buffer.data(), buffer.size(), ec);
    if (n == 0) return;
    if (n < 0) fail(kTcpRead, ec);
    if (!sys::send_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n)), ec))
      fail(kTcpWrite, ec);
  }
}

// Each chunk is what the sender has sent, up to the pipe's size, moved into
// the pipe and out to the data port without passing through this process:
// half the copies of a read and a write, so the relay keeps up with both
// sides on less CPU. The sockets' own limits bound every splice.
void copy_spliced(int from, int to, sys::PipeSplicer& pipe) {
  std::error_code ec;
  for (bool first = true;; first = false) {
    const long n = pipe.fill(from, ec);
    if (n == 0) return;
    if (n < 0) {
      // Only before the first byte moved may the buffered form take over.
      if (first && ec == std::errc::invalid_argument) return copy_buffered(from, to);
      fail(kTcpRead, ec);
    }
    for (long left = n; left > 0;) {
      const long m = pipe.drain(to, static_cast<std::size_t>(left), ec);
      if (m < 0) fail(kTcpWrite, ec);
      left -= m;
    }
  }
}

}  // namespace

const char* relay_error_text(int code) {
  switch (code) {
    case kFromLookupFailed: return "gethostbyname() for 'from' side failed";
    case kFromNoAddress: return "Can't get IP address for the given hostname";
    case kToLookupFailed: return "gethostbyname() for 'to' side failed";
    case kToNoAddress: return "Can't get IP address for the given hostname";
    case kTcpListenSocket: return "Can't create socket";
    case kTcpBind: return "Can't bind to the given port";
    case kTcpWaitFailed: return "Waiting for a client failed";
    case kTcpAcceptTimeout: return "Timeout expired for a call from a client";
    case kTcpWaitError: return "Unknown error from select()";
    case kTcpAccept: return "Can't accept a client request";
    case kTcpDataSocket: return "Can't create socket";
    case kTcpConnect: return "Can't connect to 'to' host";
    case kTcpReceiveBuffer: return "Can't set socket receiver buffer size";
    case kTcpSendBuffer: return "Can't set socket send buffer size";
    case kTcpWrite: return "Write error...aborting.";
    case kTcpRead: return "Read error...aborting.";
    case kTcpListen: return "Can't listen on the given port";
    case kMcastSocket: return "Can't create socket";
    case kMcastBind: return "Can't bind to the given port";
    case kMcastJoin: return "Can't join a multicast group";
    case kMcastDataSocket: return "Can't create socket";
    case kMcastConnect: return "Can't connect to 'to' host";
    case kMcastSendBuffer: return "Can't set socket send buffer size";
    case kMcastWaitFailed: return "Waiting for a client failed";
    case kMcastWaitError: return "Unknown error from select()";
    case kMcastWrite: return "Write error...aborting.";
    default: return "";
  }
}

bool is_multicast_source(uint32_t source) { return source > 0xE0000000u; }

int copy_data(const std::string& from_host, unsigned int from_port, const std::string& to_host,
              unsigned int to_port, const RelayLimits& limits) {
  trace("<<copy_data>> from " + from_host + " " + std::to_string(from_port) + " to " + to_host +
        " " + std::to_string(to_port));
  const uint32_t source = lookup_or_fail(from_host, kFromLookupFailed, kFromNoAddress);
  const uint32_t destination = lookup_or_fail(to_host, kToLookupFailed, kToNoAddress);
  if (is_multicast_source(source)) return mcast2tcp(source, from_port, destination, to_port, limits);
  return tcp2tcp(from_port, source, destination, to_port, limits);
}

void relay_stream(int from, int to) {
  std::error_code ec;
  sys::PipeSplicer pipe(kRelayChunk, ec);
  if (!pipe.valid()) return copy_buffered(from, to);
  copy_spliced(from, to, pipe);
}

int tcp2tcp(unsigned int port, uint32_t source_addr, uint32_t to_addr, unsigned int to_port,
            const RelayLimits& limits) {
  trace("<<tcp2tcp>> invoked.");
  std::error_code ec;
  sys::Fd listener = sys::tcp_socket(ec);
  if (!listener.valid()) fail(kTcpListenSocket, ec);
  if (!sys::bind_to(listener.get(), INADDR_ANY, port16(port), ec)) fail(kTcpBind, ec);
  if (!sys::listen_on(listener.get(), 1, ec)) fail(kTcpListen, ec);

  sys::Fd sender = accept_sender(listener.get(), source_addr, limits.accept_window);

  sys::Fd cm = sys::tcp_socket(ec);
  if (!cm.valid()) fail(kTcpDataSocket, ec);
  if (!sys::connect_to(cm.get(), to_addr, port16(to_port), limits.connect, ec))
    fail(kTcpConnect, ec);
  if (!sys::set_receive_buffer(sender.get(), kSocketBuffer, ec)) fail(kTcpReceiveBuffer, ec);
  if (!sys::set_send_buffer(cm.get(), kSocketBuffer, ec)) fail(kTcpSendBuffer, ec);
  // A sender that stops sending without closing, or a data port that stops
  // reading, would keep the upload (and its latch) for ever.
  if (!sys::set_receive_limit(sender.get(), limits.idle, ec)) fail(kTcpReceiveBuffer, ec);
  if (!sys::set_send_limit(cm.get(), limits.idle, ec)) fail(kTcpSendBuffer, ec);

  relay_stream(sender.get(), cm.get());
  listener.reset();
  sender.reset();
  cm.reset();
  return 0;
}

int mcast2tcp(uint32_t group, unsigned int port, uint32_t to_addr, unsigned int to_port,
              const RelayLimits& limits) {
  trace("<<mcast2tcp>> invoked.");
  std::error_code ec;
  sys::Fd udp = sys::udp_socket(ec);
  if (!udp.valid()) fail(kMcastSocket, ec);
  // Bound to the group itself, so that only the group's datagrams arrive;
  // an address that is no group cannot be joined.
  if (!IN_MULTICAST(group)) fail(kMcastJoin);
  if (!sys::bind_to(udp.get(), group, port16(port), ec)) fail(kMcastBind, ec);
  if (!sys::join_group(udp.get(), group, ec)) fail(kMcastJoin, ec);

  sys::Fd cm = sys::tcp_socket(ec);
  if (!cm.valid()) fail(kMcastDataSocket, ec);
  if (!sys::connect_to(cm.get(), to_addr, port16(to_port), limits.connect, ec))
    fail(kMcastConnect, ec);
  if (!sys::set_send_buffer(cm.get(), kSocketBuffer, ec)) fail(kMcastSendBuffer, ec);
  if (!sys::set_send_limit(cm.get(), limits.idle, ec)) fail(kMcastSendBuffer, ec);

  std::vector<char> buffer(kDatagramBuffer);
  for (;;) {
    switch (sys::wait_readable(udp.get(), limits.silence, ec)) {
      case sys::Wait::ready: break;
      case sys::Wait::timeout:
        udp.reset();
        cm.reset();
        return 0;
      case sys::Wait::failed: fail(kMcastWaitFailed, ec);
      case sys::Wait::error_event: fail(kMcastWaitError);
    }
    const long n = sys::receive(udp.get(), buffer.data(), buffer.size(), ec);
    // A failed or empty receive writes nothing; the wait starts anew.
    if (n > 0 &&
        !sys::send_all(cm.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)), ec))
      fail(kMcastWrite, ec);
  }
}
