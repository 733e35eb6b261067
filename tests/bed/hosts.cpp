// hosts.cpp -- bed::Hosts: the hosts' namespaces, links and bridge, made and
// removed with ip(8).
#include "hosts.h"

#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace bed {

namespace {

const char kIp[] = "/usr/sbin/ip";
const char kBridge[] = "korubr0";

// Runs a command line of plain words (no quoting needed); its exit status,
// with what it wrote in output.
int run(const std::string& command, std::string* output = nullptr) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = pclose(p);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void must(const std::string& command, std::string* output = nullptr) {
  std::string out;
  if (run(command, &out) != 0) throw std::runtime_error(command + ": " + out);
  if (output) *output = out;
}

std::string ip(const std::string& words) { return std::string(kIp) + " " + words; }
std::string netns_of(const std::string& host) { return "koru-" + host; }
std::string link_of(const std::string& host) { return "kv-" + host; }

// The peer address of one line of /proc/net/tcp ("0600A8C0:1F90"), dotted.
std::string peer_of(const std::string& hex) {
  in_addr a{};
  a.s_addr = static_cast<in_addr_t>(std::stoul(hex.substr(0, hex.find(':')), nullptr, 16));
  char buf[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &a, buf, sizeof buf) ? buf : "";
}

}  // namespace

Hosts::Host::Host(std::string name, std::string address, std::string run_dir)
    : name_(std::move(name)) {
  place_.address = std::move(address);
  place_.netns = "/run/netns/" + netns_of(name_);
  place_.run_dir = std::move(run_dir);
}

Process::Options Hosts::Host::options() const {
  Process::Options o;
  o.place = place_;
  return o;
}

void Hosts::Host::cut() const { must(ip("link set " + link_of(name_) + " down")); }
void Hosts::Host::restore() const { must(ip("link set " + link_of(name_) + " up")); }

void Hosts::Host::sysctl(const std::string& key, const std::string& value) const {
  // The file is the writer's namespace's, so it is written from inside.
  must(ip("netns exec " + netns_of(name_) + " /bin/sh -c 'echo " + value + " > /proc/sys/" + key +
          "'"));
}

// The host's TCP table (/proc/net/tcp), its heading read off: "sl
// local_address rem_address st tx_queue:rx_queue ...", numbers in hex.
std::istringstream Hosts::Host::tcp_table() const {
  std::string table;
  if (run(ip("netns exec " + netns_of(name_) + " /bin/cat /proc/net/tcp"), &table) != 0)
    throw std::runtime_error("no TCP table of host " + name_ + ": " + table);
  std::istringstream lines(table);
  std::string heading;
  std::getline(lines, heading);
  return lines;
}

int Hosts::Host::connections_to(const std::string& address, int port) const {
  std::istringstream lines = tcp_table();
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string sl, local, remote, state;
    if (!(words >> sl >> local >> remote >> state) || state != "01") continue;
    const auto colon = remote.find(':');
    if (colon == std::string::npos) continue;
    const int peer_port = std::stoi(remote.substr(colon + 1), nullptr, 16);
    if (peer_of(remote) == address && peer_port == port) ++n;
  }
  return n;
}

int Hosts::Host::unsent_to(const std::string& address) const {
  std::istringstream lines = tcp_table();
  std::string line;
  int held = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string sl, local, remote, state, queues;
    if (!(words >> sl >> local >> remote >> state >> queues)) continue;
    const unsigned long tx = std::stoul(queues.substr(0, queues.find(':')), nullptr, 16);
    if (tx > 0 && peer_of(remote) == address) ++held;
  }
  return held;
}

std::string Hosts::missing() {
  if (!in_private_netns())
    return "hosts are made only inside the test runner's private network namespace";
  if (access(kIp, X_OK) != 0) return std::string("no ") + kIp + " to make hosts with";
  std::string out;
  if (run(ip("link add korutry0 type bridge"), &out) != 0)
    return "cannot make links here (CAP_NET_ADMIN?): " + out;
  run(ip("link del korutry0"));
  if (run(ip("netns add koru-try"), &out) != 0) return "cannot make network namespaces here: " + out;
  run(ip("netns del koru-try"));
  return "";
}

Hosts::Hosts() {
  must(ip(std::string("link add ") + kBridge + " type bridge"));
  must(ip(std::string("addr add ") + address() + "/24 dev " + kBridge));
  must(ip(std::string("link set ") + kBridge + " up"));
}

Hosts::~Hosts() {
  // A namespace lives on while a process of it runs; its name and links go now.
  for (const auto& h : hosts_) {
    run(ip("netns del " + netns_of(h->name())));
    run(ip("link del " + link_of(h->name())));
  }
  run(ip(std::string("link del ") + kBridge));
}

void Hosts::black_hole(const Host& h) const {
  std::string shown;
  must(ip("-n " + netns_of(h.name()) + " -o link show eth0"), &shown);
  const std::string word = "link/ether ";
  const auto at = shown.find(word);
  if (at == std::string::npos) throw std::runtime_error("no link-layer address of " + h.name());
  const std::string mac = shown.substr(at + word.size(), 17);
  const std::string pin = "neigh replace " + h.address() + " lladdr " + mac + " nud permanent dev ";
  must(ip(pin + kBridge));
  for (const auto& other : hosts_)
    if (other.get() != &h) must(ip("-n " + netns_of(other->name()) + " " + pin + "eth0"));
  h.cut();
}

const Hosts::Host& Hosts::add(const std::string& name) {
  if (name.empty() || name.size() > 11 || name.find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos)
    throw std::invalid_argument("not a host name for the bed: " + name);
  const std::string address = "10.77.0." + std::to_string(hosts_.size() + 2);
  const std::string ns = netns_of(name), link = link_of(name), peer = "kp-" + name;
  hosts_.push_back(std::make_unique<Host>(name, address, make_temp_dir("run-" + name)));
  must(ip("netns add " + ns));
  must(ip("link add " + link + " type veth peer name " + peer));
  must(ip("link set " + peer + " netns " + ns));
  must(ip("link set " + link + " master " + kBridge));
  must(ip("link set " + link + " up"));
  must(ip("-n " + ns + " link set lo up"));
  must(ip("-n " + ns + " link set " + peer + " name eth0"));
  must(ip("-n " + ns + " addr add " + address + "/24 dev eth0"));
  must(ip("-n " + ns + " link set eth0 up"));
  return *hosts_.back();
}

}  // namespace bed
