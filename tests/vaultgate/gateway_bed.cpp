// gateway_bed.cpp -- the shared pieces of the vaultgate end-to-end tests.
#include "gateway_bed.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace vg {
namespace {

// The address is zeroed, so sin_port is 0 and the kernel picks a free port; getsockname then reads
// that port back into port. The backlog is 4.
int listen_on(const std::string& host, int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0)
    throw std::runtime_error("cannot listen on " + host);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Accepts within the time; -1 when no one came.
int accept_within(int listener, int ms) {
  pollfd p{listener, POLLIN, 0};
  // Only a readable listener within ms leads to accept; a timeout or a poll error returns -1
  // without blocking.
  if (poll(&p, 1, ms) != 1) return -1;
  return accept(listener, nullptr, nullptr);
}

}  // namespace

// Constructed on the first call; every later call, and so every Gateway, uses that same server.
bed::NameServer& names() {
  static bed::NameServer server;
  return server;
}

Gateway::Gateway(const Server& server, std::vector<std::string> env)
    : gate_(names(), server, "", std::move(env)) {
  // The gateway's entry object is narrowed to AS_proxy so tests can call its methods through
  // entry() and client().
  CORBA::Object_var obj = gate_.entry();
  entry_ = AS_proxy::_narrow(obj.in());
}

AS_proxy_client_ptr Gateway::client() { return entry_->create_client(); }

Latches::Latches(int n) {
  // Every peer is started before any output is read, so the peers start up side by side rather
  // than one after another.
  for (int k = 0; k < n; ++k) {
    processes_.push_back(std::make_unique<bed::Process>(
        std::vector<std::string>{bed::program("latch_peer"), "wait", "1"}));
  }
  for (const auto& peer : processes_) {
    const std::string tag = "IOR 0 ";
    std::string out;
    // Waits until both the "IOR 0 " tag and a newline after it have appeared, so a reference still
    // being written is never parsed; throws when that does not happen within the wait that
    // bed::eventually uses.
    if (!bed::eventually([&] {
          out = peer->out();
          const std::size_t at = out.find(tag);
          return at != std::string::npos && out.find('\n', at) != std::string::npos;
        }))
      throw std::runtime_error("latch_peer printed no reference");
    const std::size_t at = out.find(tag) + tag.size();
    // The reference is the text from just after the tag up to, not including, that newline.
    const std::string ref = out.substr(at, out.find('\n', at) - at);
    CORBA::Object_var obj = bed::orb()->string_to_object(ref.c_str());
    refs_.push_back(lock_manager::_narrow(obj.in()));
  }
}

std::string Latches::result(int k, bed::Millis timeout) {
  const std::string tag = "wait 0 ";
  bed::Process& peer = *processes_[static_cast<std::size_t>(k)];
  std::string found;
  // The result of eventually is ignored: when the line never comes, found stays empty, which is
  // the "" the header describes.
  bed::eventually(
      [&] {
        const std::string out = peer.out();
        const std::size_t at = out.find(tag);
        if (at == std::string::npos) return false;
        const std::size_t end = out.find('\n', at);
        if (end == std::string::npos) return false;
        found = out.substr(at + tag.size(), end - at - tag.size());
        return true;
      },
      timeout);
  return found;
}

Sink::Sink() {
  listener_ = listen_on("127.0.0.2", port_);
  // Accepts one connection within 30 s and reads until the sender closes or recv fails. done_ is
  // set even when no one connected, so received then reports true with no bytes.
  thread_ = std::thread([this] {
    const int fd = accept_within(listener_, 30000);
    if (fd >= 0) {
      char buffer[65536];
      for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        bytes_.append(buffer, static_cast<std::size_t>(n));
      }
      close(fd);
    }
    // bytes_ is written only before this store and read by received only after it sees done_ true,
    // so the atomic flag orders the two threads' uses of it.
    done_ = true;
  });
}

Sink::~Sink() {
  shutdown(listener_, SHUT_RDWR);
  // The listener is closed only after the join, because the thread may still be polling or
  // accepting on it.
  thread_.join();
  close(listener_);
}

bool Sink::received(std::string& bytes, bed::Millis timeout) {
  if (!bed::eventually([this] { return done_.load(); }, timeout)) return false;
  bytes = bytes_;
  return true;
}

Sender::Sender(std::string bytes, std::function<bool()> ready)
    : bytes_(std::move(bytes)), ready_(std::move(ready)) {
  listener_ = listen_on("127.0.0.2", port_);
  thread_ = std::thread([this] {
    const int fd = accept_within(listener_, 30000);
    // Up to 20 s is given for ready_ to turn true; if it does not, nothing is sent and done_ stays
    // false.
    if (fd >= 0 && bed::eventually(ready_, 20s)) {
      std::size_t sent = 0;
      while (sent < bytes_.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE
        // in the test process.
        const ssize_t n = send(fd, bytes_.data() + sent, bytes_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      // True only when every byte went out; a send that fails part way leaves it false.
      done_ = sent == bytes_.size();
    }
    if (fd >= 0) close(fd);
  });
}

Sender::~Sender() {
  shutdown(listener_, SHUT_RDWR);
  thread_.join();
  close(listener_);
}

bool Sender::sent(bed::Millis timeout) {
  // True once the sending thread has set done_, false when that does not happen within timeout.
  return bed::eventually([this] { return done_.load(); }, timeout);
}

unsigned long long digest(const std::string& bytes) {
  unsigned long long h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    // Each byte is xored in before the multiply, so the position of a byte as well as its value
    // changes the result.
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace vg
