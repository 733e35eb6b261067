// ftp_socket.h -- the raw socket calls of the FTP client, in one place; none
// fails on EINTR and none raises SIGPIPE.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <string>

namespace ftp_socket {

// A new IPv4 stream socket, or -1.
int open_tcp();
// Connects a socket, waiting as long as the system's connect does (also
// when interrupted); false when refused or failed.
bool connect_to(int fd, const in_addr& address, unsigned short port);
// Sends every byte; false when the connection failed first.
bool send_all(int fd, const std::string& bytes);

enum class Wait { ready, timeout, failed };
// Waits until the socket is readable; a negative timeout waits for ever.
Wait wait_readable(int fd, int timeout_ms);

// Receives at most size bytes: the count, 0 at the peer's end, -1 on error.
long receive(int fd, char* buffer, std::size_t size);

// The address of the socket's peer; false when it has none.
bool peer_address(int fd, in_addr& address);

void close_fd(int fd);

}  // namespace ftp_socket
