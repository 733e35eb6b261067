// service.h -- what the stand-ins' main functions share: the early end of a
// command line, the stop signals, loopback sockets for the RPC service, and
// the end on a signal.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// For help, the usage on standard output and 0; for an error, the program's
// name, the error and the usage on standard error and 2; otherwise -1 (the
// program goes on).
int command_line_end(const char* program, bool help, const std::string& error,
                     const std::string& usage);

// Blocks SIGINT, SIGQUIT and SIGTERM in this thread (and so in every thread
// started later) and ignores SIGPIPE; returns the blocked set.
sigset_t block_stop_signals();

// A listening TCP socket on address (network order) and port (0: any free
// one); -1 on failure, errno telling why.
int listen_on(uint32_t address, int port);
int port_of(int fd);
// The IPv4 addresses of the machine's own interfaces, dotted.
std::vector<std::string> interface_addresses();
// A dotted IPv4 address in network order.
uint32_t address_of(const std::string& dotted);

// Starts a thread that waits for one of signals, calls unregister, writes
// "<program>: signal N, unregistered" and ends the process with 0. The
// signals are blocked in every thread, so this is an ordinary thread, not a
// handler.
void end_on_signal(sigset_t signals, const char* program, void (*unregister)());

}  // namespace standin
