// scripted_peer.cpp -- the scripted FTP peer.
#include "scripted_peer.h"

#include "bed.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

int listen_on_loopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Binds port 0 on loopback, so the kernel chooses the port that getsockname then reports.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0)
    throw std::runtime_error("listen failed");
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Accepts within ten seconds, so that a script never outlives its test.
int accept_one(int listener) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, 10000) != 1) return -1;
  return accept(listener, nullptr, nullptr);
}

void send_text(int fd, const std::string& text) {
  // A single send whose result is ignored; empty text sends nothing.
  if (!text.empty()) (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// Sends the text again and again until the peer has gone, or has stopped
// reading for ten seconds.
void send_without_end(int fd, const std::string& text) {
  std::string block = text;  // many copies per send, for speed
  while (!text.empty() && block.size() < 65536) block += text;
  // A reader slowed by a sanitizer can take long over each block.
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    // Returns when the socket is not writable for 60 s or a send fails or sends nothing.
    if (poll(&p, 1, 60000) != 1 || send(fd, block.data(), block.size(), MSG_NOSIGNAL) <= 0) return;
  }
}

std::string read_line(int fd) {
  std::string line;
  char c;
  pollfd p{fd, POLLIN, 0};
  // Reads one byte at a time so nothing past the newline is taken from the socket; stops at LF,
  // after 10 s of silence or when the peer closes, returning whatever arrived.
  while (poll(&p, 1, 10000) == 1 && recv(fd, &c, 1, 0) == 1) {
    if (c == '\n') break;
    line += c;
  }
  // Only one trailing CR is removed, so both CRLF and bare LF endings give the same line.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

ScriptedPeer::ScriptedPeer(std::vector<PeerStep> script) {
  listener_ = listen_on_loopback(port_);
  // The script is captured by value, so the thread owns its own copy after the constructor
  // returns.
  thread_ = std::thread([this, script] { run(script); });
}

ScriptedPeer::~ScriptedPeer() {
  // Joining waits for the whole script and the final hold, whose waits are each bounded by poll
  // timeouts.
  thread_.join();
  close(listener_);
}

void ScriptedPeer::run(std::vector<PeerStep> script) {
  int control = accept_one(listener_);
  int data_listener = -1;
  for (const PeerStep& step : script) {
    // With no control connection, whether none came within 10 s or a close step ran, every
    // remaining step is skipped.
    if (control < 0) break;
    switch (step.kind) {
      case PeerStep::send:
        send_text(control, step.text);
        break;
      case PeerStep::send_bytes:
        // One send per byte, to deliver a reply in many small pieces.
        for (char c : step.text) send_text(control, std::string(1, c));
        break;
      case PeerStep::expect: {
        std::string line = read_line(control);
        // received_ is shared with the test thread, which reads it through received().
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(line);
        break;
      }
      case PeerStep::pasv: {
        int port = 0;
        data_listener = listen_on_loopback(port);
        // The port is sent as its high and low byte: port 50000 gives 195,80, since 195 × 256 + 80
        // = 50000; step.text supplies the address part before them.
        send_text(control, "227 Entering Passive Mode (" + step.text + "," +
                               std::to_string(port / 256) + "," + std::to_string(port % 256) +
                               ").\r\n");
        break;
      }
      case PeerStep::data: {
        // Takes one connection on the listener from the last pasv step and then closes that
        // listener, so each data step needs its own pasv.
        int data = accept_one(data_listener);
        if (data >= 0) {
          send_text(data, step.text);
          close(data);
        }
        close(data_listener);
        data_listener = -1;
        break;
      }
      case PeerStep::flood:
        send_without_end(control, step.text);
        break;
      case PeerStep::data_flood: {
        int data = accept_one(data_listener);
        if (data >= 0) {
          send_without_end(data, step.text);
          close(data);
        }
        close(data_listener);
        data_listener = -1;
        break;
      }
      case PeerStep::close:
        close(control);
        control = -1;
        break;
      // Drops the current client and waits for it to connect again, for scripts that test a new
      // session.
      case PeerStep::next:
        close(control);
        control = accept_one(listener_);
        break;
    }
  }
  if (control >= 0) {
    // Hold the connection until the client closes it.
    char c;
    pollfd p{control, POLLIN, 0};
    // Discards whatever the client sends until it closes or stays silent for 10 s, so the client,
    // not the peer, ends the session.
    while (poll(&p, 1, 10000) == 1 && recv(control, &c, 1, 0) == 1) {
    }
    close(control);
  }
  if (data_listener >= 0) close(data_listener);
  std::lock_guard<std::mutex> lock(mutex_);
  // Set under the mutex only after every socket is closed, so done() means the peer has fully
  // finished.
  done_ = true;
}

std::vector<std::string> ScriptedPeer::received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

bool ScriptedPeer::done() {
  // Waits, for as long as bed::eventually's default allows, for run to reach its end.
  return bed::eventually([this] {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  });
}
