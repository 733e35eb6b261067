// fake_binder.h -- an rpcbind of the test's own on port 111 of one loopback
// address, answering a client's GETPORT as a faulty or hostile one would:
// at once, with replies to another call, a byte at a time, or never taking
// the connection (its accept queue full).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace cmtest {

class FakeBinder {
 public:
  enum class Kind {
    answers,    // one reply naming port_answer
    other_xid,  // replies to another call's xid, one every pause, for ever
    trickle,    // the reply naming port_answer, one byte every pause
    full_queue, // a listener that never accepts, its queue full
  };
  // Listens on address:111; ok() is false when that cannot be had.
  FakeBinder(std::string address, Kind kind, std::uint32_t port_answer = 0);
  ~FakeBinder();
  FakeBinder(const FakeBinder&) = delete;
  FakeBinder& operator=(const FakeBinder&) = delete;

  bool ok() const { return listener_ >= 0; }
  const std::string& why() const { return why_; }
  static constexpr int pause_ms = 500;

 private:
  void serve();
  void answer(int fd);
  bool wait_or_stop(int ms);

  std::string address_;
  Kind kind_;
  std::uint32_t port_answer_;
  int listener_ = -1;
  int fillers_[3] = {-1, -1, -1};
  std::string why_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The GETPORT reply to xid (accepted, AUTH_NONE verifier, SUCCESS) naming
// port, as one record.
std::string getport_reply(std::uint32_t xid, std::uint32_t port);

}  // namespace cmtest
