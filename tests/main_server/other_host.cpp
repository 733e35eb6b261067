// other_host.cpp -- a test program that links this file connects to
// 127.0.0.2 from 127.0.0.2, as a client on another host would: a plain
// connect(2) there leaves from 127.0.0.1, the loopback route's source. It
// stands in for the C library's connect for every caller in the program.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

extern "C" int connect(int fd, const struct sockaddr* to, socklen_t length) {
  using Connect = int (*)(int, const struct sockaddr*, socklen_t);
  static const Connect next = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
  const in_addr_t other = htonl(INADDR_LOOPBACK + 1);
  if (to && to->sa_family == AF_INET && length >= sizeof(sockaddr_in) &&
      reinterpret_cast<const sockaddr_in*>(to)->sin_addr.s_addr == other) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = other;
    // A socket bound already keeps its address; connect then says the rest.
    bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
  }
  return next(fd, to, length);
}
