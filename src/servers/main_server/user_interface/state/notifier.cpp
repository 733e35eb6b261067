// notifier.cpp -- datagram bytes and their sending.
#include "notifier.h"

#include "save_format.h"
#include "server_settings.h"
#include "trace.h"

// For subject "m1", code 2 and value "0.5" this gives "m1\n2\n0.5\0". The final NUL is part of the
// string and counts in its size.
std::string datagram(const std::string& subject, int code, const std::string& value) {
  std::string out = subject;
  out += '\n';
  out += std::to_string(code);
  out += '\n';
  out += value;
  out += '\0';
  return out;
}

namespace {
// These map a pr_type to its wire number: LINEAR is 1 and ARCTG is 2. GAP is 0 in before_wire and
// IMMEDIATE is 0 in after_wire. Any other kind gives -1, and configuration_datagrams leaves that
// setting out.
int before_wire(pr_type p) { return p == LINEAR ? 1 : p == ARCTG ? 2 : p == GAP ? 0 : -1; }
int after_wire(pr_type p) { return p == LINEAR ? 1 : p == ARCTG ? 2 : p == IMMEDIATE ? 0 : -1; }
}  // namespace

// Every datagram has an empty subject, and they come in a fixed order: lock interval, request
// timeout, the two function types, the four float settings, then maximum lock time. A function
// type that maps to -1 is skipped, so the list holds seven to nine datagrams.
std::vector<std::string> configuration_datagrams(const Config& c) {
  std::vector<std::string> out;
  out.push_back(datagram("", udpSend::lock_interval_cmd, std::to_string(c.lock_interval)));
  out.push_back(datagram("", udpSend::req_timeout_cmd, std::to_string(c.request_timeout)));
  if (before_wire(c.tw_function) >= 0)
    out.push_back(datagram("", udpSend::time_fn_type_cmd, std::to_string(before_wire(c.tw_function))));
  if (after_wire(c.pr_function) >= 0)
    out.push_back(datagram("", udpSend::post_req_fn_cmd, std::to_string(after_wire(c.pr_function))));
  out.push_back(datagram("", udpSend::gap_height_cmd, float_text(c.gap_height)));
  out.push_back(datagram("", udpSend::gap_position_cmd, float_text(c.gap_position)));
  out.push_back(datagram("", udpSend::threshold_cmd, float_text(c.threshold)));
  out.push_back(datagram("", udpSend::already_stored_bonus_cmd, float_text(c.already_stored_bonus)));
  out.push_back(datagram("", udpSend::max_lock_time_cmd, std::to_string(c.maximum_lock_time)));
  return out;
}

// The first lookup runs here on the caller's thread. A retry thread starts only when that lookup
// fails, so it is the only thread the destructor may have to join.
MonitorAddress::MonitorAddress(std::string host, int port, Resolver resolve,
                               std::chrono::milliseconds retry)
    : host_(std::move(host)), port_(port), resolve_(std::move(resolve)), retry_(retry) {
  address_ = resolve_(host_, port_);
  if (address_) return;
  trace("KORU_UDP_HOST " + host_ + " cannot be resolved: no notifications are sent until it can be");
  retries_ = std::thread([this] { retry_until_found(); });
}

// stopping_ is set under mutex_ before the notify, so a retry thread cannot miss it between its
// predicate check and its wait. The join then waits for any lookup already running.
MonitorAddress::~MonitorAddress() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (retries_.joinable()) retries_.join();
}

std::optional<sockaddr_in> MonitorAddress::get() const {
  std::lock_guard<std::mutex> g(mutex_);
  return address_;
}

// wait_for with a predicate returns true only once stopping_ is set, and that ends the thread. A
// timeout returns false and leads to one more lookup. The first address found ends the loop, and
// get returns it from then on.
void MonitorAddress::retry_until_found() {
  for (;;) {
    {
      std::unique_lock<std::mutex> g(mutex_);
      if (wake_.wait_for(g, retry_, [this] { return stopping_; })) return;
    }
    // The lookup may wait on the network: with no mutex held.
    auto found = resolve_(host_, port_);
    // A failed lookup goes back to waiting for another retry period.
    if (!found) continue;
    std::lock_guard<std::mutex> g(mutex_);
    address_ = found;
    return;
  }
}

// Without both a host and a port, open is never called and monitor_ stays null, so every send
// returns at once.
udpSend::udpSend() {
  const Settings s = server_settings();
  // A port that is no port was said at the start.
  if (!s.udp_host || !s.udp_port) return;
  // Two loop periods: a minute, less when the tests shorten the loops.
  open(*s.udp_host, *s.udp_port, resolve_ipv4, std::chrono::seconds(2 * s.loop_period));
}

udpSend::udpSend(const std::string& host, int port, MonitorAddress::Resolver resolve,
                 std::chrono::milliseconds retry) {
  open(host, port, std::move(resolve), retry);
}

void udpSend::open(const std::string& host, int port, MonitorAddress::Resolver resolve,
                   std::chrono::milliseconds retry) {
  socket_.open();  // tried again with each message when it fails
  monitor_ = std::make_unique<MonitorAddress>(host, port, std::move(resolve), retry);
}

// A message goes out only when the address is known and the socket opens. The trace leaves off the
// last byte, which is the NUL that datagram appends.
void udpSend::send(const std::string& bytes) {
  if (!monitor_) return;
  const auto dest = monitor_->get();
  if (!dest || !socket_.open()) return;  // dropped: messages are never kept for later
  trace_err("buffer of length " + std::to_string(bytes.size()) + " to send: " +
            bytes.substr(0, bytes.size() - 1));
  socket_.send_to(*dest, bytes);
}

void udpSend::comment(const std::string& movie, const std::string& text) {
  send(datagram(movie, comment_cmd, text));
}
void udpSend::locked(const std::string& movie, int flag) {
  send(datagram(movie, locked_cmd, flag ? "1" : "0"));
}
void udpSend::priority(const std::string& movie, float value) {
  send(datagram(movie, priority_cmd, float_text(value)));
}
void udpSend::time_length(const std::string& movie, int n) {
  send(datagram(movie, time_length_cmd, std::to_string(n)));
}
void udpSend::end(const std::string& movie) { send(datagram(movie, end_cmd, "")); }

// Each datagram is sent on its own, so one that is dropped does not affect the rest.
void udpSend::system_configuration(const Config& c) {
  for (const auto& d : configuration_datagrams(c)) send(d);
}
