// notifier.h -- udpSend: events of the main server as UDP datagrams to an
// outside monitor. A plain sender that never blocks and never fails an
// operation; silent while KORU_UDP_HOST or KORU_UDP_PORT is unset.
#pragma once

#include "config.h"
#include "settings_table.h"
#include "udp_socket.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The bytes of one datagram: subject, '\n', code, '\n', value, NUL.
std::string datagram(const std::string& subject, int code, const std::string& value);

// The nine datagrams of the configuration report, in order.
std::vector<std::string> configuration_datagrams(const Config& c);

// Where the monitor is. Looked up once when made (at start, before any
// lock is held); while the host cannot be found, looked up again every
// retry period in a thread of its own, silently, so that no sender ever
// waits for a name lookup, and none runs under the server lock.
class MonitorAddress {
 public:
  using Resolver = std::function<std::optional<sockaddr_in>(const std::string& host, int port)>;
  // Writes one warning when the first lookup finds nothing.
  MonitorAddress(std::string host, int port, Resolver resolve, std::chrono::milliseconds retry);
  ~MonitorAddress();  // stops the retries and waits for a lookup in progress
  MonitorAddress(const MonitorAddress&) = delete;
  MonitorAddress& operator=(const MonitorAddress&) = delete;

  // The address, or nothing while it is not known; never waits for a lookup.
  std::optional<sockaddr_in> get() const;

 private:
  void retry_until_found();

  const std::string host_;
  const int port_;
  const Resolver resolve_;
  const std::chrono::milliseconds retry_;
  mutable std::mutex mutex_;  // a leaf: held only to read or set what is below
  std::condition_variable wake_;
  bool stopping_ = false;
  std::optional<sockaddr_in> address_;
  std::thread retries_;
};

class udpSend {
 public:
  enum commands {
    comment_cmd = 0, locked_cmd = 1, priority_cmd = 2, time_length_cmd = 3, end_cmd = 5,
    lock_interval_cmd = 10, req_timeout_cmd = 11, time_fn_type_cmd = 12, post_req_fn_cmd = 13,
    gap_height_cmd = 14, gap_position_cmd = 15, threshold_cmd = 16,
    already_stored_bonus_cmd = 17, max_lock_time_cmd = 18
  };

  // Sets the socket up to the monitor the settings in use name (silent
  // while KORU_UDP_HOST or a good KORU_UDP_PORT is missing); a host that
  // cannot be found yet is warned about once, here (it is looked for again
  // every two loop periods).
  udpSend();
  // The same with the monitor given and the lookup and its retry period
  // chosen by the caller.
  udpSend(const std::string& host, int port, MonitorAddress::Resolver resolve,
          std::chrono::milliseconds retry);

  void comment(const std::string& movie, const std::string& text);
  void locked(const std::string& movie, int flag);
  void priority(const std::string& movie, float value);
  void time_length(const std::string& movie, int n);
  void end(const std::string& movie);
  void system_configuration(const Config& c);

 private:
  void open(const std::string& host, int port, MonitorAddress::Resolver resolve,
            std::chrono::milliseconds retry);
  void send(const std::string& bytes);

  UdpSocket socket_;
  std::unique_ptr<MonitorAddress> monitor_;  // null: silent for good
};
