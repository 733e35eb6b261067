// vaultgate_ops.cpp -- the per-operation benchmark of bench/vaultgate_ops.sh:
// the listing, a file status and a transfer's set-up, each timed through
// vaultgate and, side by side in the same run, as a plain FTP session doing
// the same commands (our own FTP client: login, PASV and NLST or LIST, or
// PORT and RETR, then close). A transfer's set-up ends when RETR is
// accepted; its data (a small file) goes to a sink in this process and is
// waited for outside the clock.
//
//   vaultgate_ops NS_IOR_FILE NAME FTP_PORT USER PASSWORD_FILE FILE ROUNDS
// Prints one line per operation: the median milliseconds of each side and
// their ratio; then the median of a call that opens no FTP session, and
// whether the goal is met.
#include "AS_proxy.hh"
#include "broker.h"
#include "ftp_client.h"
#include "lock_manager_i.h"
#include "ns_name.h"
#include "ns_root.h"
#include "socket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Takes every connection on 127.0.0.2 and reads it to its end, one after the
// other, for the transfers' data.
class Sink {
 public:
  Sink() {
    std::error_code ec;
    listener_ = sys::tcp_socket(ec);
    if (!sys::bind_to(listener_.get(), 0x7F000002u, 0, ec) ||
        !sys::listen_on(listener_.get(), 4, ec))
      throw std::runtime_error("sink: " + ec.message());
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    std::thread([fd = listener_.get()] {
      std::vector<char> buffer(65536);
      for (;;) {
        std::error_code e;
        sys::Ipv4 peer = 0;
        sys::Fd c = sys::accept_one(fd, peer, e);
        if (!c.valid()) return;
        while (sys::receive(c.get(), buffer.data(), buffer.size(), e) > 0) {
        }
      }
    }).detach();
  }
  unsigned short port() const { return port_; }

 private:
  sys::Fd listener_;
  unsigned short port_ = 0;
};

void check(int r, const char* what) {
  if (r < 0) {
    std::cerr << what << ": " << r << " " << ftpStrerror(r) << "\n";
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  broker::init(argc, argv);
  if (argc != 8) {
    std::cerr << "usage: vaultgate_ops NS_IOR_FILE NAME FTP_PORT USER PASSWORD_FILE FILE ROUNDS\n";
    return 2;
  }
  const std::string ior_file = argv[1], name = argv[2], user = argv[4], file = argv[6];
  const int ftp_port = std::atoi(argv[3]);
  const int rounds = std::atoi(argv[7]);
  std::string password, ior;
  std::ifstream(argv[5]) >> password;
  if (read_first_word(ior_file, ior) != WordRead::ok) return 1;
  Sink sink;
  const std::string sink_ip = "127.0.0.2";

  RootResult root = resolve_root(broker::orb(), ior);
  if (root.step != RootStep::ok) return 1;
  CosNaming::Name_var ns_name = createNSName(name.c_str());
  CORBA::Object_var obj = root.context->resolve(ns_name.in());
  AS_proxy_var gateway = AS_proxy::_narrow(obj.in());
  AS_proxy_client_var client = gateway->create_client();

  struct Op {
    const char* name;
    std::function<double()> through_gateway, plain;
    std::vector<double> gate_ms, plain_ms;
  };
  std::vector<Op> ops;
  ops.push_back({"listing", [&] {
                   const auto start = clock_type::now();
                   AS_proxy_client::file_names_var names = client->get_list_of_files();
                   return ms_since(start);
                 },
                 [&] {
                   const auto start = clock_type::now();
                   FtpConnection c;
                   check(ftpOpen("127.0.0.1", user, password, ftp_port, c), "open");
                   ftpServerResponse names;
                   check(ftpListFiles(c, names), "NLST");
                   ftpClose(c);
                   return ms_since(start);
                 },
                 {}, {}});
  ops.push_back({"file status", [&] {
                   const auto start = clock_type::now();
                   file_status_var status = client->get_file_status(file.c_str());
                   return ms_since(start);
                 },
                 [&] {
                   const auto start = clock_type::now();
                   FtpConnection c;
                   check(ftpOpen("127.0.0.1", user, password, ftp_port, c), "open");
                   ftpFileAttributes attributes;
                   check(ftpGetFileStatus(c, file, attributes), "LIST");
                   ftpClose(c);
                   return ms_since(start);
                 },
                 {}, {}});
  ops.push_back({"transfer set-up", [&] {
                   lock_manager_var lm = create_lm();
                   const auto start = clock_type::now();
                   client->retrieve_file(lm.in(), file.c_str(), sink_ip.c_str(), sink.port());
                   const double took = ms_since(start);
                   if (lm->wait() != lm_success) std::exit(1);
                   return took;
                 },
                 [&] {
                   const auto start = clock_type::now();
                   FtpConnection c;
                   check(ftpOpen("127.0.0.1", user, password, ftp_port, c), "open");
                   check(ftpCommand(c, port_command(sink_ip, sink.port())), "PORT");
                   check(ftpCommand(c, "RETR " + file), "RETR");
                   const double took = ms_since(start);
                   check(ftpCheckResponse(c), "completion");
                   ftpClose(c);
                   return took;
                 },
                 {}, {}});

  // A call that opens no FTP session (close_client of a nil client): what the
  // broker's round trip alone costs, for telling where an operation's time goes.
  std::vector<double> bare_ms;
  for (int round = 0; round < rounds; ++round) {
    {
      const auto start = clock_type::now();
      gateway->close_client(AS_proxy_client::_nil());
      bare_ms.push_back(ms_since(start));
    }
    for (Op& op : ops) {
      // Each round starts with the other side, so that neither always goes first.
      if (round % 2 == 0) {
        op.gate_ms.push_back(op.through_gateway());
        op.plain_ms.push_back(op.plain());
      } else {
        op.plain_ms.push_back(op.plain());
        op.gate_ms.push_back(op.through_gateway());
      }
    }
  }
  gateway->close_client(client.in());
  std::printf("median of %d rounds, milliseconds per operation:\n", rounds);
  std::printf("  %-16s %10s %10s %7s\n", "operation", "vaultgate", "plain FTP", "ratio");
  bool met = true;
  for (const Op& op : ops) {
    const double g = median(op.gate_ms), p = median(op.plain_ms);
    std::printf("  %-16s %10.3f %10.3f %7.2f\n", op.name, g, p, g / p);
    met = met && g / p <= 1.2;
  }
  std::printf("  %-16s %10.3f %10s   (close_client of nil: the broker's round trip)\n",
              "bare call", median(bare_ms), "-");
  std::printf("goal: every ratio at most 1.2: %s\n", met ? "met" : "NOT met");
  std::fflush(stdout);
  broker::exit_process(0);
}
