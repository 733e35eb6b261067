// filegate_bench_client.cpp -- one measured upload for bench/filegate_relay.sh:
// a file sent over TCP into a content-manager title, either relayed by
// filegate (cmCreate_in and its latch) or by a relay in a process forked
// from this one (cmCreate, relay, cmClose): the plain read/write relay, or
// one of the spliced forms that filegate could use, so that they are
// measured side by side under the same conditions.
//
//   filegate_bench_client NS_IOR_FILE GATEWAY_NAME TITLE SOURCE_FILE MODE
//   MODE: filegate
//       | plain64k     reads of 256 KiB into one buffer, 64 KiB socket buffers
//       | plainkernel  the same with the socket buffers left to the kernel
//       | splice256k   splice through a 256 KiB pipe, SIGPIPE masked around
//                      every splice, SPLICE_F_MOVE (64 KiB socket buffers)
//       | splicemax    splice through a pipe at its largest, SIGPIPE masked
//                      once, SPLICE_F_MOVE
//       | splicemore   as splicemax, with SPLICE_F_MORE on the writes while
//                      the sender has more bytes waiting
//
// Prints one line: MODE BYTES SECONDS MIB_PER_S RELAY_CPU_SECONDS (the relay
// process's user + system time; "-" for filegate, which the script measures
// itself); exits 1 when the upload failed.
#include "VFS_proxy.hh"
#include "requests.h"
#include "broker.h"
#include "lock_manager_i.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <omniORB4/Naming.hh>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  close(fd);
  return ntohs(sa.sin_port);
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::chrono::steady_clock::time_point g_connected;

// The sender: connects to 127.0.0.1:port once something listens, sends the
// file. The clock starts at its connection, in every mode.
long long send_file(const std::string& path, int port) {
  int fd = -1;
  for (int i = 0; i < 2000; ++i) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) break;
    close(fd);
    fd = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (fd < 0) return -1;
  g_connected = std::chrono::steady_clock::now();
  int in = open(path.c_str(), O_RDONLY);
  std::vector<char> buf(1 << 20);
  long long total = 0;
  ssize_t n;
  while ((n = read(in, buf.data(), buf.size())) > 0) {
    if (!write_all(fd, buf.data(), static_cast<size_t>(n))) break;
    total += n;
  }
  close(in);
  close(fd);
  return total;
}

// Reads of 256 KiB into one buffer, each written whole before the next.
bool copy_read_write(int from, int to) {
  std::vector<char> buf(262144);
  for (;;) {
    ssize_t n = recv(from, buf.data(), buf.size(), 0);
    if (n == 0) return true;
    if (n < 0 || !write_all(to, buf.data(), static_cast<size_t>(n))) return false;
  }
}

struct SpliceForm {
  int pipe_size;        // asked of the kernel; 0: the largest it allows
  bool mask_each;       // SIGPIPE masked around every splice, else once
  bool more_if_waiting; // SPLICE_F_MORE on the writes while the sender has more
};

int largest_pipe() {
  int size = 1048576;
  std::ifstream("/proc/sys/fs/pipe-max-size") >> size;
  return size;
}

// Moves the bytes inside the kernel: sender -> pipe -> content manager.
bool copy_spliced(int from, int to, const SpliceForm& form) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  const int asked = form.pipe_size > 0 ? form.pipe_size : largest_pipe();
  int size = fcntl(ends[1], F_SETPIPE_SZ, asked);
  if (size < 0) size = fcntl(ends[1], F_GETPIPE_SZ);
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  if (!form.mask_each) pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  auto move = [&](int in, int out, size_t n, unsigned flags) {
    if (form.mask_each) pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    ssize_t m;
    do m = splice(in, nullptr, out, nullptr, n, flags);
    while (m < 0 && errno == EINTR);
    if (form.mask_each) pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return m;
  };
  bool ok = true;
  for (;;) {
    ssize_t n = move(from, ends[1], static_cast<size_t>(size), SPLICE_F_MOVE);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    unsigned flags = SPLICE_F_MOVE;
    int waiting = 0;
    if (form.more_if_waiting && ioctl(from, FIONREAD, &waiting) == 0 && waiting > 0)
      flags |= SPLICE_F_MORE;
    while (n > 0) {
      const ssize_t m = move(ends[0], to, static_cast<size_t>(n), flags);
      if (m <= 0) break;
      n -= m;
    }
    if (n > 0) {
      ok = false;
      break;
    }
  }
  if (!form.mask_each) pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close(ends[0]);
  close(ends[1]);
  return ok;
}

// A relay of this program: one sender on the listener into
// 127.0.0.1:to_port, 64 KiB socket buffers unless left to the kernel (as
// filegate's relay does: the content manager's connection made after the
// sender's).
bool local_relay(int listener, int to_port, const std::string& mode) {
  int s = accept(listener, nullptr, nullptr);
  if (s < 0) return false;
  int cm = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = loopback(to_port);
  if (connect(cm, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return false;
  if (mode != "plainkernel") {
    int size = 65536;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(cm, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
  bool ok;
  if (mode == "splice256k")
    ok = copy_spliced(s, cm, {262144, true, false});
  else if (mode == "splicemax")
    ok = copy_spliced(s, cm, {0, false, false});
  else if (mode == "splicemore")
    ok = copy_spliced(s, cm, {0, false, true});
  else
    ok = copy_read_write(s, cm);
  close(s);
  close(cm);
  return ok;
}

bool is_local_mode(const std::string& mode) {
  return mode == "plain64k" || mode == "plainkernel" || mode == "splice256k" ||
         mode == "splicemax" || mode == "splicemore";
}

}  // namespace

int main(int argc, char** argv) {
  broker::init(argc, argv);
  if (argc != 6) {
    std::cerr << "usage: " << argv[0] << " NS_IOR_FILE GATEWAY_NAME TITLE SOURCE_FILE MODE\n";
    return 2;
  }
  const std::string ior_file = argv[1], gateway = argv[2], title = argv[3], source = argv[4],
                    mode = argv[5];
  std::string reference;
  std::ifstream(ior_file) >> reference;
  CORBA::Object_var obj = broker::orb()->string_to_object(reference.c_str());
  CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(obj.in());
  CosNaming::Name name;
  name.length(1);
  name[0].id = CORBA::string_dup(gateway.c_str());
  name[0].kind = CORBA::string_dup("");
  obj = root->resolve(name);
  VFS_proxy_var vfs = VFS_proxy::_narrow(obj.in());
  VFS_proxy_client_var client = vfs->create_client();

  const int port = free_port();
  long long sent = 0;
  bool ok = false;
  double relay_cpu = -1;
  try {
    if (mode == "filegate") {
      lock_manager_var lm = create_lm();
      client->cmCreate_in(lm.in(), gw::create_request(title), "127.0.0.1",
                          static_cast<CORBA::UShort>(port));
      std::thread sender([&] { sent = send_file(source, port); });
      ok = lm->wait() == lm_success;
      sender.join();
    } else if (is_local_mode(mode)) {
      vfs_CMCreateOut created;
      client->cmCreate(gw::create_request(title), created);
      int listener = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in sa = loopback(port);
      bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      listen(listener, 1);
      // The relay runs in a process of its own, between the sender's and the
      // content manager's, as filegate's does: a relay sharing the sender's
      // process would switch between the two more cheaply than any gateway.
      const pid_t relay = fork();
      if (relay == 0) _exit(local_relay(listener, static_cast<int>(created.port), mode) ? 0 : 1);
      close(listener);
      std::thread sender([&] { sent = send_file(source, port); });
      int status = 0;
      rusage used{};
      ok = relay > 0 && wait4(relay, &status, 0, &used) == relay && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
      relay_cpu = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                  static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
      sender.join();
      if (ok) client->cmClose(created.handle);
    } else {
      std::cerr << "unknown mode " << mode << "\n";
      return 2;
    }
  } catch (const VFS_proxy::VFS_proxy_exception& e) {
    std::cerr << "gateway error " << e.code << ": " << e.reason.in() << "\n";
    ok = false;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - g_connected).count();
  vfs->close_client(client.in());
  const std::string cpu = relay_cpu < 0 ? "-" : std::to_string(relay_cpu);
  std::printf("%s %lld %.3f %.1f %s\n", mode.c_str(), sent, seconds, sent / 1048576.0 / seconds,
              cpu.c_str());
  std::fflush(stdout);
  broker::exit_process(ok ? 0 : 1);
}
