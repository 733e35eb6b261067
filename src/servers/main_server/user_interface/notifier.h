// notifier.h -- udpSend: events of the main server as UDP datagrams to an
// outside monitor. A plain sender that never blocks and never fails an
// operation; silent while KORU_UDP_HOST or KORU_UDP_PORT is unset.
#pragma once

#include "config.h"
#include "udp_socket.h"

#include <optional>
#include <string>

// The bytes of one datagram: subject, '\n', code, '\n', value, NUL.
std::string datagram(const std::string& subject, int code, const std::string& value);

// The nine datagrams of the configuration report, in order.
std::vector<std::string> configuration_datagrams(const Config& c);

// The port of KORU_UDP_PORT, or nothing when it is no number in 1-65535.
std::optional<int> udp_port(const std::string& text);

class udpSend {
 public:
  enum commands {
    comment_cmd = 0, locked_cmd = 1, priority_cmd = 2, time_length_cmd = 3, end_cmd = 5,
    lock_interval_cmd = 10, req_timeout_cmd = 11, time_fn_type_cmd = 12, post_req_fn_cmd = 13,
    gap_height_cmd = 14, gap_position_cmd = 15, threshold_cmd = 16,
    already_stored_bonus_cmd = 17, max_lock_time_cmd = 18
  };

  // Reads the environment and sets the socket up; a port that is no number
  // in 1-65535 is warned about once, here.
  udpSend();

  void comment(const std::string& movie, const std::string& text);
  void locked(const std::string& movie, int flag);
  void priority(const std::string& movie, float value);
  void time_length(const std::string& movie, int n);
  void end(const std::string& movie);
  void system_configuration(const Config& c);

 private:
  void send(const std::string& bytes);

  UdpSocket socket_;
  std::optional<sockaddr_in> dest_;
};
