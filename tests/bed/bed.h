// bed.h -- the test bed: real servers started on free loopback ports, waited
// for until they answer, and stopped by pid.
#pragma once

#include <omniORB4/CORBA.h>
#include <netinet/in.h>
#include <omniORB4/Naming.hh>
#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace bed {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

std::string source_dir();
std::string binary_dir();
// A program built by this project, by target name.
std::string program(const std::string& name);

// A new empty directory for one test's files.
std::string make_temp_dir(const std::string& tag);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

// True inside the test runner's private network namespace; multicast is only
// ever tested there.
bool in_private_netns();

// Where a child process runs and is reached: an address of the test's own
// namespace (127.0.0.1, or 127.0.0.2 as "another host"), or a host of
// bed::Hosts, with its network namespace and a /run of its own.
struct Place {
  std::string address = "127.0.0.1";
  std::string netns;    // the namespace's file (/run/netns/NAME); empty: the test's
  std::string run_dir;  // mounted on /run for the child; empty: the test's /run
};

// A port that nothing listens on right now (TCP or UDP, by type), below the
// range the kernel picks from, and never the same one twice in a process.
int free_port(const std::string& host = "127.0.0.1", int type = 1 /* SOCK_STREAM */);
// The same for a place: in a host's namespace of its own nothing but this
// test's servers listens, so any port this process has not handed out is free.
int free_port(const Place& place);
// Polls until a TCP connect to host:port succeeds.
bool wait_tcp(const std::string& host, int port, Millis timeout = 10s);
// An IPv4 socket address.
sockaddr_in ipv4(const std::string& host, int port);
// A TCP connection from the local address (any port) to 127.0.0.1:port,
// retried until something listens there; -1 when nothing did in time.
int connect_from(const std::string& local, int port, Millis timeout = 30s);
// The same to host:port.
int connect_from(const std::string& local, const std::string& host, int port,
                 Millis timeout = 30s);
// A TCP connection to 127.0.0.1:port, tried once; -1 when nothing listens.
int connect_now(int port);
// Sends every byte (no SIGPIPE); false when the peer cut the connection.
bool send_all(int fd, const std::string& bytes);
// The same bytes for the same size and seed.
std::string random_bytes(std::size_t n, unsigned seed = 7);
// Two lower-case hex digits a byte, as the stand-ins log ids and handles.
std::string hex(const void* bytes, std::size_t n);

// Polls until pred() is true.
template <typename Pred>
bool eventually(Pred pred, Millis timeout = 10s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    struct timespec ts{0, 20 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return true;
}

// A child process with its standard output and error captured in files.
// Every child gets ORBendPoint pinned to its place's address (loopback
// unless it runs on a host of bed::Hosts), unless its env names another.
class Process {
 public:
  struct Options {
    std::vector<std::string> env;  // "NAME=value", added to ours
    std::string cwd;
    std::string input = "/dev/null";  // the file standard input reads
    bool new_session = false;         // setsid(): no controlling terminal
    Place place;                      // where it runs
  };
  explicit Process(std::vector<std::string> argv, Options options);
  explicit Process(std::vector<std::string> argv) : Process(std::move(argv), Options{}) {}
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // The exit status, 128 + the signal for a killed child, -1 on time-out.
  int wait(Millis timeout = 20s);
  void signal(int sig);
  // Signals, waits, and kills for good when the child does not end. The
  // wait outlasts koru_server's own stop limit (10 s by default), so that a
  // stop that takes its whole limit on a loaded machine still ends itself.
  int stop(int sig = 15 /* SIGTERM */, Millis timeout = 30s);

  std::string out() const;
  std::string err() const;
  bool wait_out(const std::string& needle, Millis timeout = 10s) const;
  bool wait_err(const std::string& needle, Millis timeout = 10s) const;

 private:
  void reap();  // waits, without a bound, for a child that was killed

  pid_t pid_ = -1;
  int status_ = -1;
  std::string dir_;
};

// Starts a program in slot once the one slot held before has exited (killed
// if it still runs): a restarted server must never meet its predecessor,
// at the home lock or at a port, however long a loaded machine makes the
// predecessor's end take.
void start_in(std::unique_ptr<Process>& slot, std::vector<std::string> argv,
              Process::Options options = {});

// The test process's own ORB, its endpoint on loopback, its root POA active.
CORBA::ORB_ptr orb();

// omniNames on a free port of its place (loopback by default) with its own
// data directory.
class NameServer {
 public:
  explicit NameServer(Place place = {});
  int port() const { return port_; }
  std::string corbaloc() const;       // corbaloc::<address>:P/NameService
  std::string ior_file() const { return ior_file_; }  // holds corbaloc()
  CosNaming::NamingContext_ptr root();  // not duplicated
  Process& process() { return *process_; }

 private:
  Place place_;
  int port_;
  std::string ior_file_;
  std::unique_ptr<Process> process_;
  CosNaming::NamingContext_var root_;
};

// rpcbind for this test's namespace, or for a host of bed::Hosts (where it
// keeps its socket and lock files in the host's own /run). available() is
// false when port 111 is taken by a binder we did not start and cannot use.
class Rpcbind {
 public:
  explicit Rpcbind(Place place = {});
  ~Rpcbind();
  bool available() const { return ok_; }

 private:
  std::unique_ptr<Process> process_;
  bool ok_ = false;
};

// The host addresses that the stringified reference names (via catior).
std::vector<std::string> reference_hosts(const std::string& ior);

}  // namespace bed
