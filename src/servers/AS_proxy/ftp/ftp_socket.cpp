// ftp_socket.cpp -- system calls of the FTP client.
#include "ftp_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace ftp_socket {

// SOCK_CLOEXEC keeps the descriptor out of any program exec'd later; failure gives socket's -1.
int open_tcp() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

bool connect_to(int fd, const in_addr& address, unsigned short port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr = address;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return true;
  // Refusal, unreachable hosts and other errors fail at once; only an interruption goes on to
  // wait.
  if (errno != EINTR) return false;
  // An interrupted connect goes on by itself; a second connect would only
  // report EALREADY or EISCONN. Its outcome is SO_ERROR once writable.
  pollfd p{fd, POLLOUT, 0};
  int r;
  do {
    r = poll(&p, 1, -1);
  } while (r < 0 && errno == EINTR);
  // poll waits with no timeout; with one descriptor, anything but 1 is a failure.
  if (r != 1) return false;
  int error = 0;
  socklen_t len = sizeof error;
  // SO_ERROR 0 means the interrupted connect finished connected; otherwise it holds the connect's
  // error.
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

bool send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a broken connection into EPIPE instead of SIGPIPE.
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte send also counts as failure, so the loop cannot spin without progress.
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

Wait wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int r = poll(&p, 1, timeout_ms);
    // poll also reports hang-up and error as ready; the following receive then returns 0 or -1.
    if (r > 0) return Wait::ready;
    if (r == 0) return Wait::timeout;
    // Each EINTR restarts poll with the full timeout_ms.
    if (errno != EINTR) return Wait::failed;
  }
}

long receive(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = recv(fd, buffer, size, 0);
    // 0 is the peer's orderly close, not an error.
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

bool peer_address(int fd, in_addr& address) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
      peer.sin_family != AF_INET)
    return false;
  address = peer.sin_addr;
  return true;
}

void close_fd(int fd) {
  // A negative fd, such as -1 from a failed open_tcp, is ignored.
  if (fd >= 0) close(fd);
}

}  // namespace ftp_socket
