// hosts.h -- bed::Hosts: machines of their own for a test of several hosts.
//
// Each host is a network namespace with its loopback, one link (a veth pair)
// whose other end joins a bridge in the test's own namespace, one address in
// 10.77.0.0/24, and a /run of its own (its rpcbind's socket and lock files).
// The test's namespace is a host too, on the bridge as 10.77.0.1: the test's
// own broker calls and senders come from there. There is no route out: the
// bridge joins the hosts' links and nothing else. All of it is made inside
// the test runner's private namespace (bed/netns-run) and removed by the
// destructor; should the test die, it goes with that namespace.
//
//   if (const std::string why = bed::Hosts::missing(); !why.empty()) GTEST_SKIP() << why;
//   bed::Hosts hosts;
//   const bed::Hosts::Host& n = hosts.add("names");   // 10.77.0.2
//   bed::NameServer names(n.place());                 // omniNames there
//   bed::Process p({...}, n.options());               // any program there
//   n.cut();  ...  n.restore();                       // its link down, then up
//
// A program run at a host's place gets ORBendPoint giop:tcp:<its address>:,
// so the references it gives out name its host.
#pragma once

#include "bed.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace bed {

class Hosts {
 public:
  class Host {
   public:
    Host(std::string name, std::string address, std::string run_dir);
    const std::string& name() const { return name_; }
    const std::string& address() const { return place_.address; }
    const Place& place() const { return place_; }
    // Options for a process run on this host (and for nothing else).
    Process::Options options() const;
    // Takes the host's link down (its end on the bridge), and up again: while
    // it is down nothing reaches the host or leaves it, and no error tells
    // its peers so; what they send waits in their own queues.
    void cut() const;
    void restore() const;
    // Sets a kernel setting of the host's own network stack, e.g.
    // sysctl("net/ipv4/tcp_retries2", "3").
    void sysctl(const std::string& key, const std::string& value) const;
    // The TCP connections of this host to address (any port) that still hold
    // bytes sent and not yet taken by the peer.
    int unsent_to(const std::string& address) const;
    // Its established TCP connections to address:port.
    int connections_to(const std::string& address, int port) const;

   private:
    std::istringstream tcp_table() const;
    std::string name_;
    Place place_;
  };

  // Why no hosts can be made here (no private namespace around the test, no
  // `ip`, no right to make links or namespaces); empty when they can.
  static std::string missing();

  Hosts();
  ~Hosts();
  Hosts(const Hosts&) = delete;
  Hosts& operator=(const Hosts&) = delete;

  // A new host on the bridge, with the next free address. name: at most 11
  // letters, digits or '_'.
  const Host& add(const std::string& name);
  // The test's own address on the bridge.
  std::string address() const { return "10.77.0.1"; }
  // Takes h's link down as Host::cut does, with h's link-layer address
  // pinned first on every other host and on the test's own: no address
  // question about h ever fails, so nothing tells a peer that h is away
  // and every packet sent to it is lost without a word, as to a host that
  // drops them all. Host::restore brings it back.
  void black_hole(const Host& h) const;

 private:
  std::vector<std::unique_ptr<Host>> hosts_;
};

}  // namespace bed
