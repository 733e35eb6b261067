// filegate_bench_client.cpp -- one measured upload for bench/filegate_relay.sh:
// a file sent over TCP into a content-manager title, either relayed by
// filegate (cmCreate_in and its latch) or by a plain read/write relay in this
// process (cmCreate, relay, cmClose).
//
//   filegate_bench_client NS_IOR_FILE GATEWAY_NAME TITLE SOURCE_FILE MODE
//   MODE: filegate | plain64k (64 KiB socket buffers) | plainkernel (left to the kernel)
//
// Prints one line: MODE BYTES SECONDS MIB_PER_S; exits 1 when the upload failed.
#include "VFS_proxy.hh"
#include "requests.h"
#include "broker.h"
#include "lock_manager_i.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <omniORB4/Naming.hh>

#include <atomic>
#include <chrono>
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

// The plain relay: one sender on listen_port into 127.0.0.1:to_port, reads of
// 256 KiB, and 64 KiB socket buffers unless left to the kernel.
bool plain_relay(int listener, int to_port, bool fixed_buffers) {
  int s = accept(listener, nullptr, nullptr);
  if (s < 0) return false;
  int cm = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = loopback(to_port);
  if (connect(cm, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return false;
  if (fixed_buffers) {
    int size = 65536;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(cm, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
  std::vector<char> buf(262144);
  bool ok = true;
  for (;;) {
    ssize_t n = recv(s, buf.data(), buf.size(), 0);
    if (n == 0) break;
    if (n < 0 || !write_all(cm, buf.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  close(s);
  close(cm);
  return ok;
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
  try {
    if (mode == "filegate") {
      lock_manager_var lm = create_lm();
      client->cmCreate_in(lm.in(), gw::create_request(title), "127.0.0.1",
                          static_cast<CORBA::UShort>(port));
      std::thread sender([&] { sent = send_file(source, port); });
      ok = lm->wait() == lm_success;
      sender.join();
    } else if (mode == "plain64k" || mode == "plainkernel") {
      vfs_CMCreateOut created;
      client->cmCreate(gw::create_request(title), created);
      int listener = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in sa = loopback(port);
      bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      listen(listener, 1);
      std::thread sender([&] { sent = send_file(source, port); });
      ok = plain_relay(listener, static_cast<int>(created.port), mode == "plain64k");
      sender.join();
      close(listener);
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
  std::printf("%s %lld %.3f %.1f\n", mode.c_str(), sent, seconds, sent / 1048576.0 / seconds);
  std::fflush(stdout);
  broker::exit_process(ok ? 0 : 1);
}
