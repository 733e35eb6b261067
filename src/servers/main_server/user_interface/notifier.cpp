// notifier.cpp -- datagram bytes and their sending.
#include "notifier.h"

#include "save_format.h"
#include "trace.h"

#include <cerrno>
#include <cstdlib>

// For example, datagram("m", 2, "0.5") gives "m\n2\n0.5" followed by a NUL, 8 bytes in all.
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
// GAP and IMMEDIATE each map to 0, LINEAR to 1 and ARCTG to 2. Any other value gives -1, and its
// datagram is left out of the report.
int before_wire(pr_type p) { return p == LINEAR ? 1 : p == ARCTG ? 2 : p == GAP ? 0 : -1; }
int after_wire(pr_type p) { return p == LINEAR ? 1 : p == ARCTG ? 2 : p == IMMEDIATE ? 0 : -1; }
}  // namespace

// Every configuration datagram has an empty subject. The order is fixed, but the report holds
// fewer than nine when a function type has no wire code.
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

std::optional<int> udp_port(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // errno is cleared so that an ERANGE seen after the call belongs to this parse. "8080" gives
  // 8080, while "", "80x", "0", "70000" and "-1" each give nothing.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE || v < 1 || v > 65535) return std::nullopt;
  return static_cast<int>(v);
}

udpSend::udpSend() {
  const char* host = std::getenv("KORU_UDP_HOST");
  const char* port_text = std::getenv("KORU_UDP_PORT");
  // With either variable unset, dest_ stays empty and every send returns at once, with no warning.
  if (!host || !port_text) return;
  const auto port = udp_port(port_text);
  if (!port) {
    trace(std::string("KORU_UDP_PORT ") + port_text +
          " is no port number 1-65535: no notifications are sent");
    return;
  }
  // Resolved once, at start: a name lookup could wait, and no sender may.
  dest_ = resolve_ipv4(host, *port);
  if (!dest_) {
    trace(std::string("KORU_UDP_HOST ") + host + " cannot be resolved: no notifications are sent");
    return;
  }
  // A socket that cannot be opened also leaves dest_ empty, which silences every later send.
  if (!socket_.open()) dest_.reset();
}

void udpSend::send(const std::string& bytes) {
  if (!dest_) return;
  // Every datagram ends in a NUL, and the trace shows the bytes without it.
  trace_err("buffer of length " + std::to_string(bytes.size()) + " to send: " +
            bytes.substr(0, bytes.size() - 1));
  socket_.send_to(*dest_, bytes);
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

void udpSend::system_configuration(const Config& c) {
  for (const auto& d : configuration_datagrams(c)) send(d);
}
