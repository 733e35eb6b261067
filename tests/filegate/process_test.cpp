// The filegate process: its command line, its two names in the naming
// service, and both ways to shut it down.
#include "VFS_proxy.hh"
#include "bed.h"
#include "filegate.h"
#include "options.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using bed::Ended;
using bed::is_bound;
using bed::simple_name;

// Runs filegate to its end with these arguments after the program name.
Ended run_filegate(std::vector<std::string> args, std::vector<std::string> env = {}) {
  // The program path goes in as argv[0], and the usage text then repeats it.
  args.insert(args.begin(), bed::program("filegate"));
  bed::Process::Options o;
  o.env = std::move(env);
  return bed::run_to_end(args, o);
}

// A loopback listener that takes connections and never answers them.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system choose a free port, which getsockname reads back.
    sockaddr_in sa = bed::ipv4("127.0.0.1", 0);
    bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(fd_, 4);
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
  }
  ~SilentPeer() {
    if (conn_ >= 0) close(conn_);
    close(fd_);
  }
  int port() const { return port_; }
  // True once a peer has connected and sent its first request bytes.
  bool request_arrived() {
    // Waits up to 10 seconds for a connection, accepts it, and then waits up to 10 seconds more
    // for its first bytes; a timeout gives false.
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return false;
    conn_ = accept(fd_, nullptr, nullptr);
    pollfd q{conn_, POLLIN, 0};
    return conn_ >= 0 && poll(&q, 1, 10000) == 1;
  }

 private:
  int fd_ = -1, conn_ = -1, port_ = 0;
};

class FilegateProcess : public ::testing::Test {
 protected:
  bed::NameServer names;
};

// A bad command line exits with status 2, writes only the usage text to stderr, and writes nothing
// to stdout.
TEST_F(FilegateProcess, BadCommandLinesGiveTheUsageTextAndStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-h", "127.0.0.1", "-n", "v", "-k", "k", "-f", names.ior_file(), "-i", names.corbaloc()},
      {"-h", "127.0.0.1", "-k", "k", "-f", names.ior_file()},
      {"-h", "127.0.0.1", "-n", "v", "-k", "k", "-f", names.ior_file(), "-x"},
      {"-h", "127.0.0.1", "-n", "v", "-k", "k", "-f"},
  };
  for (const auto& args : cases) {
    Ended r = run_filegate(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, usage_text(bed::program("filegate")));  // the whole text, nothing else
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(FilegateProcess, StartFailuresGiveStatusOneWithTheirMessages) {
  const std::string dir = bed::make_temp_dir("filegate-ref");
  const std::string empty = dir + "/empty.ior", missing = dir + "/missing.ior";
  // The file exists but holds only whitespace, so opening it works and reading a reference from it
  // fails.
  bed::write_file(empty, " \n\t");
  // Nothing listens on the free port, and this failure is reported on stdout rather than stderr.
  const std::string dead = "corbaloc::127.0.0.1:" + std::to_string(bed::free_port()) + "/NameService";
  struct Case {
    std::vector<std::string> ref;
    std::vector<std::string> env;
    std::string err, out;
  } cases[] = {
      {{"-f", missing}, {}, "Can't open " + missing + " !\n", ""},
      {{"-f", ""}, {}, "Can't open  !\n", ""},
      {{"-f", names.ior_file(), "-ORBbogusOption", "x"}, {},
       "Can't initialise the object request broker", ""},
      {{"-f", empty}, {}, "Can't read reference from " + empty + " !\n", ""},
      {{"-i", "no-reference"}, {}, "Can't convert Naming Service deamon IOR to object:\n", ""},
      {{"-i", dead}, {}, "", "Can't narrow to CosNaming::NamingContext! \n"},
      {{"-f", names.ior_file()}, {"FILEGATE_DEFAULT_ADDRESS=not-an-address"},
       "FILEGATE_DEFAULT_ADDRESS holds no dotted IPv4 address", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-h", "127.0.0.1", "-n", "v", "-k", "k"};
    args.insert(args.end(), c.ref.begin(), c.ref.end());
    Ended r = run_filegate(args, c.env);
    // An empty expected text always matches, so in those cases that stream is not checked.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
  // None of the failed starts bound the server name.
  EXPECT_FALSE(is_bound(names, "v"));
}

TEST_F(FilegateProcess, AStopSignalDuringAHangingStartUpHasItsDefaultEffect) {
  SilentPeer peer;
  const std::string ref = "corbaloc::127.0.0.1:" + std::to_string(peer.port()) + "/NameService";
  bed::Process p({bed::program("filegate"), "-h", "127.0.0.1", "-n", "v", "-k", "k", "-i", ref});
  // The gateway is now blocked in start-up, waiting for an answer from the silent naming service.
  ASSERT_TRUE(peer.request_arrived());  // start-up now waits for an answer
  // 128 + SIGTERM (143 for 15) means the signal's default action ended the process, so no handler
  // was in place yet.
  EXPECT_EQ(p.stop(SIGTERM), 128 + SIGTERM) << p.out() << p.err();
  EXPECT_EQ(p.out().find("has been bound"), std::string::npos) << p.out();
  EXPECT_FALSE(is_bound(names, "v"));
  EXPECT_FALSE(is_bound(names, "k"));
}

TEST_F(FilegateProcess, ATakenNameIsRefusedWithoutRebindAndReplacedWithIt) {
  // The name is bound in advance, so the gateway's plain bind of it fails.
  names.root()->bind(simple_name("taken"), names.root());
  Ended r = run_filegate({"-h", "127.0.0.1", "-n", "taken", "-k", "k", "-f", names.ior_file()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Create association in Naming Service failed!\n The given name is already "
                       "bound to other object. At any time, only one object can be bound to a "
                       "given name in a naming context.\n"),
            std::string::npos)
      << r.err;
  // Start-up ended at the first binding, so the kill name was never bound.
  EXPECT_FALSE(is_bound(names, "k"));

  // "-e" twice is "-e" once.
  bed::Filegate::Options o;
  o.name = "taken";
  o.args = {"-e", "-e"};
  bed::Filegate gate(names, o);
  CORBA::Object_var entry = gate.entry();
  // With -e, the gateway rebinds the taken name to its own VFS_proxy object.
  EXPECT_TRUE(entry->_is_a("IDL:VFS_proxy:1.0"));
  EXPECT_EQ(gate.stop(), 0);
}

// The second, kill-name binding fails after the first has succeeded. The process exits with status
// 1 and leaves the first name bound.
TEST_F(FilegateProcess, AFailingSecondBindingLeavesTheFirstBound) {
  names.root()->bind(simple_name("kill_taken"), names.root());
  Ended r = run_filegate({"-h", "127.0.0.1", "-n", "first", "-k", "kill_taken", "-f", names.ior_file()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("The  VFS_proxy Server object has been bound to name first\n"),
            std::string::npos);
  EXPECT_NE(r.err.find(" The given name is already bound to other object."), std::string::npos);
  EXPECT_TRUE(is_bound(names, "first"));
}

TEST_F(FilegateProcess, ItsReferencesNameOnlyLoopback) {
  bed::Filegate gate(names);
  bed::expect_loopback_references(gate);
}

TEST_F(FilegateProcess, RemoteShutDownUnbindsBothNamesAndExitsZero) {
  bed::Filegate gate(names);
  bed::expect_remote_shut_down(gate, names, "VFS_proxy Server");
}

TEST_F(FilegateProcess, EachStopSignalUnbindsBothNamesAndExitsZero) {
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
    bed::Filegate gate(names);
    bed::expect_signal_stop(gate, sig, names, "VFS_proxy Server");
  }
}

TEST_F(FilegateProcess, ANameRemovedByAnotherFailsTheShutDownAndKeepsTheSecond) {
  bed::Filegate gate(names);
  // The server name is removed behind the gateway's back, so its own unbind fails at shut-down.
  names.root()->unbind(simple_name("filegate"));
  EXPECT_EQ(gate.stop(), 1);
  EXPECT_NE(gate.process().err().find(
                "Can't unbind VFS_proxy Server server's name from the Naming Service database!\n"),
            std::string::npos)
      << gate.process().err();
  // After that failure the kill name stays bound.
  EXPECT_TRUE(is_bound(names, "filegate_kill"));
}

}  // namespace
