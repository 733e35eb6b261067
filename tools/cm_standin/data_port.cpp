// data_port.cpp -- one thread per session's data port: accept one
// connection, then read it into a file or write a file into it.
#include "data_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace standin {

namespace {

using Clock = std::chrono::steady_clock;

// Written to order_ by finish() and cancel() and read by the thread. A finishing receive keeps
// reading until the close-wait deadline; a cancelled transfer stops at its next check.
enum Order { run = 0, finishing = 1, cancelled = 2 };

// address in network order: the session's host.
int listen_on(uint32_t address, uint32_t& port) {
  // Binding port 0 on the session's address lets the kernel choose; getsockname reads it back in
  // host order. The backlog of 1 suits the single connection, and any failure closes the socket
  // and returns -1.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = address;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// Closes with a reset instead of an orderly end.
void reset(int fd) {
  // SO_LINGER switched on with a zero timeout makes close send RST and discard unsent data.
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
}

// Retries only on EINTR, each time with the full timeout again.
int poll_retry(pollfd* fds, nfds_t n, int timeout_ms) {
  for (;;) {
    int r = ::poll(fds, n, timeout_ms);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// Loops over partial writes; returns false on an error or on a write of zero bytes.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// One per transfer. start() opens the listener and the wake pipe and then runs serve() on a
// thread. finish() or cancel() wake that thread through the pipe and join it, after which end_ may
// be read.
class SocketChannel : public Channel {
 public:
  enum class Mode { receive, send };

  SocketChannel(Mode mode, uint32_t address, const Handle& handle, std::string path,
                int64_t offset, long long reset_after, long long close_wait_ms, CallLog& log,
                long long pause_after = -1)
      : mode_(mode), address_(address), handle_(handle), path_(std::move(path)), offset_(offset),
        reset_after_(reset_after), close_wait_ms_(close_wait_ms), pause_after_(pause_after),
        log_(log) {}

  // The thread starts last, so both descriptors are valid before serve() uses them. When pipe2
  // fails the listener stays open, and the destructor closes it.
  bool start() {
    listen_fd_ = listen_on(address_, port_);
    if (listen_fd_ < 0) return false;
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    thread_ = std::thread([this] { serve(); });
    return true;
  }

  // cancel() joins a running thread before any descriptor is closed, so the thread never polls a
  // closed one.
  ~SocketChannel() override {
    cancel();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    for (int fd : wake_)
      if (fd >= 0) ::close(fd);
  }

  uint32_t port() const override { return port_; }
  // The value returned is the one serve() stored, read after the join in order().
  End finish() override {
    order(finishing);
    return end_;
  }
  void cancel() override { order(cancelled); }

 private:
  // Only the first call acts: after the join the thread is not joinable, so a later finish or
  // cancel returns at once and changes nothing. The deadline is stored before order_, and one byte
  // on the pipe wakes any poll of the thread.
  void order(Order o) {
    if (!thread_.joinable()) return;
    deadline_ = Clock::now() + std::chrono::milliseconds(close_wait_ms_);
    order_.store(o);
    const char c = 1;
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
  }

  // The read end is non-blocking, so this stops once the pipe is empty instead of waiting.
  void drain_wake() {
    char buf[16];
    while (::read(wake_[0], buf, sizeof buf) > 0) {
    }
  }

  // Milliseconds left before a finishing receive gives up; -1 while running.
  int wait_ms() const {
    // Example: a close_wait_ms of 500 gives 500 right after finish(), then counts down to 0 and
    // stays there.
    if (order_.load() != finishing) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
  }

  // The listener is closed once a connection is taken, so no second one can arrive. A failed
  // accept returns -1 and the caller polls again.
  int accept_now() {
    int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) {
      ::close(listen_fd_);
      listen_fd_ = -1;
    }
    return c;
  }

  // The one connection, or -1 when the session ended first.
  int await_connection() {
    // Polling the wake pipe beside the listener lets finish() or cancel() end a wait that has no
    // timeout.
    for (;;) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll_retry(fds, 2, -1) < 0) return -1;
      if (fds[0].revents & POLLIN) {
        int c = accept_now();
        if (c >= 0) return c;
      }
      if (fds[1].revents & POLLIN) {
        drain_wake();
        // A writer may have connected, written and closed before we took its
        // connection; closing the session still takes it.
        if (mode_ == Mode::receive && order_.load() == finishing) {
          pollfd l{listen_fd_, POLLIN, 0};
          if (poll_retry(&l, 1, 0) > 0) return accept_now();
        }
        // Cancelled, or finishing with no connection waiting, gives -1; serve() then logs the end
        // none with 0 bytes.
        if (order_.load() != run) return -1;
      }
    }
  }

  End receive_from(int conn, long long& bytes) {
    // Opened without O_CREAT and in append mode, so the file must already exist and the data goes
    // after its contents.
    int out = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const End end = out < 0 ? End::file_error : read_into(conn, out, bytes);
    if (out >= 0) ::close(out);
    if (end == End::reset) reset(conn);
    else ::close(conn);
    return end;
  }

  End read_into(int conn, int out, long long& bytes) {
    // A limit of 0 resets or pauses before anything is read.
    if (reset_after_ == 0) return End::reset;
    if (pause_after_ == 0) return pause(bytes);
    // Once the close-wait has run out, only the bytes already waiting then
    // are still read (-1 before that): a writer that has ended its data but
    // whose end is not read yet is not cut, one that keeps writing is.
    long long grace = -1;
    std::vector<char> buf(64 * 1024);
    for (;;) {
      if (order_.load() == cancelled) return End::cancel;
      const int timeout = wait_ms();
      // grace is counted once, on the first turn after the deadline, as the bytes waiting then.
      // With 3000 waiting, reading continues; once 3000 are read, grace is 0, and a next poll
      // finding nothing ready cuts. An end of data read first ends as eof.
      if (timeout == 0 && grace < 0) {
        int waiting = 0;
        grace = ::ioctl(conn, FIONREAD, &waiting) == 0 ? waiting : 0;
      }
      pollfd fds[2] = {{conn, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      const int ready = poll_retry(fds, 2, timeout);
      if (ready < 0) return End::error;
      // No data and no time left: the transfer is cut.
      if (ready == 0 && timeout == 0) return End::cut;
      if (fds[1].revents & POLLIN) drain_wake();
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      size_t want = buf.size();
      // Reading no more than remains below pause_after makes the pause land on exactly that many
      // bytes.
      if (pause_after_ >= 0) want = std::min<long long>(want, pause_after_ - bytes);
      ssize_t n = ::read(conn, buf.data(), want);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) return End::eof;
      // A read error on the connection, such as a reset by the peer, counts as the peer closing.
      if (n < 0) return End::peer_closed;
      long long keep = n;
      // Bytes past reset_after are dropped. For example, at 65536 bytes with a limit of 100000, a
      // read of 65536 keeps 34464, reaching exactly 100000, and the connection is reset.
      if (reset_after_ >= 0 && bytes + keep > reset_after_) keep = reset_after_ - bytes;
      if (!write_all(out, buf.data(), static_cast<size_t>(keep))) return End::file_error;
      bytes += keep;
      if (reset_after_ >= 0 && bytes >= reset_after_) return End::reset;
      if (pause_after_ >= 0 && bytes >= pause_after_) return pause(bytes);
      if (grace >= 0 && (grace -= n) < 0) return End::cut;
    }
  }

  // The file is read from offset. An open or seek failure ends as file_error; any end but reset
  // half-closes first, so the receiver reads the end of data before the close.
  End send_to(int conn, long long& bytes) {
    int in = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    const End end = in < 0 || ::lseek(in, offset_, SEEK_SET) < 0 ? End::file_error
                                                                   : write_from(in, conn, bytes);
    if (in >= 0) ::close(in);
    if (end == End::reset) {
      reset(conn);
    } else {
      ::shutdown(conn, SHUT_WR);
      ::close(conn);
    }
    return end;
  }

  // Moves nothing more until the session ends: a sender stalled mid-file,
  // or a receiver that stops reading.
  End pause(long long bytes) {
    // Logs a paused line, then watches only the wake pipe. Any order but run, finishing included,
    // ends the pause as cancel.
    Line line(mode_ == Mode::receive ? "data receive" : "data send");
    line.raw("handle", handle_hex(handle_.data())).num("port", port_).num("bytes", bytes)
        .raw("end", "paused");
    log_.write(line.text());
    for (;;) {
      pollfd w{wake_[0], POLLIN, 0};
      if (poll_retry(&w, 1, -1) < 0) return End::error;
      drain_wake();
      if (order_.load() != run) return End::cancel;
    }
  }

  End write_from(int in, int conn, long long& bytes) {
    if (reset_after_ == 0) return End::reset;
    std::vector<char> buf(64 * 1024);
    for (;;) {
      // Checked before each chunk, so a pause reached by the last chunk takes effect before the
      // next read.
      if (pause_after_ >= 0 && bytes >= pause_after_) return pause(bytes);
      ssize_t n = ::read(in, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) return End::eof;
      if (n < 0) return End::file_error;
      long long chunk = n;
      if (reset_after_ >= 0 && bytes + chunk > reset_after_) chunk = reset_after_ - bytes;
      // Both limits clip the chunk. For example, with pause_after 70000, the first chunk of 65536
      // goes whole, the second is cut to 4464, and the pause follows.
      if (pause_after_ >= 0 && bytes + chunk > pause_after_) chunk = pause_after_ - bytes;
      for (long long done = 0; done < chunk;) {
        pollfd fds[2] = {{conn, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
        if (poll_retry(fds, 2, -1) < 0) return End::error;
        if (fds[1].revents & POLLIN) {
          drain_wake();
          if (order_.load() != run) return End::cancel;
        }
        if (!(fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) continue;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. MSG_DONTWAIT keeps send from
        // blocking, so the wake pipe is still watched; EAGAIN returns to the poll.
        ssize_t w = ::send(conn, buf.data() + done, static_cast<size_t>(chunk - done),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (w <= 0) return End::peer_closed;
        done += w;
        bytes += w;
      }
      if (reset_after_ >= 0 && bytes >= reset_after_) return End::reset;
    }
  }

  // Runs on the channel's thread: wait for the one connection, move data in the channel's
  // direction, store end_, and log one line with the byte count and how it ended.
  void serve() {
    long long bytes = 0;
    End end = End::none;
    int conn = await_connection();
    if (conn >= 0) end = mode_ == Mode::receive ? receive_from(conn, bytes) : send_to(conn, bytes);
    end_ = end;
    Line line(mode_ == Mode::receive ? "data receive" : "data send");
    line.raw("handle", handle_hex(handle_.data())).num("port", port_).num("bytes", bytes)
        .raw("end", end_name(end));
    log_.write(line.text());
  }

  Mode mode_;
  uint32_t address_;
  Handle handle_;
  std::string path_;
  int64_t offset_;
  long long reset_after_, close_wait_ms_, pause_after_;
  CallLog& log_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  uint32_t port_ = 0;
  std::atomic<int> order_{run};
  // Set by the thread before it ends; read only after it is joined.
  End end_ = End::none;
  // Written before order_ is set and read only after it is seen.
  Clock::time_point deadline_{};
  std::thread thread_;
};

// Null when start() fails; the channel is then destroyed, closing what it opened, and with no
// thread to join cancel() does nothing.
std::unique_ptr<Channel> started(std::unique_ptr<SocketChannel> c) {
  if (!c->start()) return nullptr;
  return c;
}

}  // namespace

// Receives into path from offset 0 with the create-side reset and pause limits.
std::unique_ptr<Channel> SocketPlane::receive(const Handle& handle, const std::string& path) {
  return started(std::make_unique<SocketChannel>(SocketChannel::Mode::receive, config_.address,
                                                 handle, path, 0,
                                                 config_.reset_create_after,
                                                 config_.close_wait_ms, log_,
                                                 config_.pause_create_after));
}

// Sends path from offset with the open-side reset and pause limits.
std::unique_ptr<Channel> SocketPlane::send(const Handle& handle, const std::string& path,
                                           int64_t offset) {
  return started(std::make_unique<SocketChannel>(SocketChannel::Mode::send, config_.address,
                                                 handle, path, offset,
                                                 config_.reset_open_after, config_.close_wait_ms,
                                                 log_, config_.pause_open_after));
}

}  // namespace standin
