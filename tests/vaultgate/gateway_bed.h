// gateway_bed.h -- what the end-to-end tests of vaultgate share: the gateway
// as a process bound in omniNames, latches in a peer process, and data
// endpoints on another loopback host.
#pragma once

#include "AS_proxy.hh"
#include "bed.h"
#include "lock_manager.hh"
#include "raised.h"
#include "vaultgate.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vg {

using namespace std::chrono_literals;

// The naming service of this test program, started once.
bed::NameServer& names();

// An FTP server as the gateway's configuration file names it.
using Server = bed::Vaultgate::Server;

// bed::Vaultgate in this program's naming service, its entry narrowed.
class Gateway {
 public:
  // env: "NAME=value" settings of the gateway process.
  explicit Gateway(const Server& server, std::vector<std::string> env = {});
  AS_proxy_ptr entry() { return entry_.in(); }
  AS_proxy_client_ptr client();  // a new client object
  std::string out() const { return gate_.process().out(); }
  std::string err() const { return gate_.process().err(); }
  bed::Process& process() { return gate_.process(); }
  const std::string& name() const { return gate_.name(); }

 private:
  bed::Vaultgate gate_;
  AS_proxy_var entry_;
};

// n latches, each created in a latch_peer of its own and waited on there.
// One per process: a peer's waiting threads each print their line with
// several writes, so two releases that come together could mix them.
class Latches {
 public:
  explicit Latches(int n);
  lock_manager_ptr operator[](int k) { return refs_[static_cast<std::size_t>(k)].in(); }
  // What wait returned for latch k ("lm_success", "lm_failed"), or "" when it
  // has not returned within the time.
  std::string result(int k, bed::Millis timeout = 20s);
  bed::Process& process(int k) { return *processes_[static_cast<std::size_t>(k)]; }

 private:
  std::vector<std::unique_ptr<bed::Process>> processes_;
  std::vector<lock_manager_var> refs_;
};

// A listener on 127.0.0.2 that takes one connection and keeps what arrives.
class Sink {
 public:
  Sink();
  ~Sink();
  int port() const { return port_; }
  // The bytes, once the sender has closed.
  bool received(std::string& bytes, bed::Millis timeout = 20s);

 private:
  int listener_;
  int port_;
  std::atomic<bool> done_{false};
  std::string bytes_;
  std::thread thread_;
};

// A listener on 127.0.0.2 that sends the bytes to the one who connects,
// once ready() is true: a server that connects at PORT, before the STOR
// that takes the data has arrived, must not be sent to before it.
class Sender {
 public:
  explicit Sender(std::string bytes, std::function<bool()> ready = [] { return true; });
  ~Sender();
  int port() const { return port_; }
  bool sent(bed::Millis timeout = 20s);

 private:
  int listener_;
  int port_;
  std::atomic<bool> done_{false};
  std::string bytes_;
  std::function<bool()> ready_;
  std::thread thread_;
};

// A 64-bit FNV-1a digest, to compare large contents.
unsigned long long digest(const std::string& bytes);

// The code of an AS_proxy_exception raised by f, or 1 when none was raised.
template <typename F>
int code_of(F f, std::string* reason = nullptr) {
  return bed::raised_code<AS_proxy::AS_proxy_exception>(f, reason, 1);
}

}  // namespace vg
