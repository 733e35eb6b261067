// The vaultgate process: its command line and configuration file, binding
// in the naming service, and the shut-down on a stop signal.
#include "gateway_bed.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct Outcome {
  int status;
  std::string out, err;
};

// Prepends the program's own path to args, runs it and waits up to 20 seconds for it to end. The
// tests compare the returned status with 2 for usage and configuration errors, 1 for start
// failures and 0 for a clean stop.
Outcome run_vaultgate(std::vector<std::string> args) {
  args.insert(args.begin(), bed::program("vaultgate"));
  bed::Process p(args);
  Outcome r;
  r.status = p.wait(20s);
  r.out = p.out();
  r.err = p.err();
  return r;
}

// Writes the text into a fresh temporary directory and only then sets the mode. A test can ask for
// group-readable 0640 or other-readable 0604; 0600, readable by the owner only, draws no warning.
std::string config_file(const std::string& text, mode_t mode = 0600) {
  const std::string path = bed::make_temp_dir("vgconf") + "/vaultgate.conf";
  bed::write_file(path, text);
  chmod(path.c_str(), mode);
  return path;
}

// Five lines: host, port, an empty third line, user and password. A third line of 128 characters
// is refused as longer than 127.
const std::string kGoodConfig = "127.0.0.1\n21\n\nuser\npassword\n";

TEST(Process, BadCommandLinesGiveTheUsageAndStatusTwo) {
  const std::string ior = vg::names().ior_file();
  const std::string conf = config_file(kGoodConfig);
  // Cases: no arguments; each of -c, -n and -f left out in turn; both -f and -i given; -f with no
  // value; and an unknown -q before valid options.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-n", "x", "-f", ior},
      {"-c", conf, "-f", ior},
      {"-c", conf, "-n", "x"},
      {"-c", conf, "-n", "x", "-f", ior, "-i", "corbaloc::127.0.0.1:1/NameService"},
      {"-c", conf, "-n", "x", "-f"},
      {"-q", "-c", conf, "-n", "x", "-f", ior},
  };
  for (const auto& args : cases) {
    Outcome r = run_vaultgate(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    const std::string program = bed::program("vaultgate");
    // rfind with start position 0 matches only when standard error begins with the usage text, not
    // when it merely holds it.
    EXPECT_EQ(r.err.rfind(program + ": usage: " + program + " -c<config_file_name> -n<nsName> \\\n"
                          "\t\t< -f<NS_IOR_file> | -i<NS_IOR> > [-e]\n", 0), 0u)
        << r.err;
  }
}

TEST(Process, StartFailuresAndTheirMessages) {
  const std::string ior = vg::names().ior_file();
  const std::string dir = bed::make_temp_dir("vgfail");
  const std::string empty_ior = dir + "/empty.ior";
  // A reference file holding only blanks, a tab and a newline; the gateway opens it but reads no
  // reference from it.
  bed::write_file(empty_ior, "  \n\t");
  const std::string good = config_file(kGoodConfig);
  // Four lines with no password line: reported as wrong format with no line number.
  const std::string four = config_file("127.0.0.1\n21\n\nuser\n");
  const std::string long_dir = config_file("127.0.0.1\n21\n" + std::string(128, 'd') + "\nu\np\n");
  const std::string no_port = config_file("127.0.0.1\nftp\n\nu\np\n");
  // Lines ended by CR LF; the first line is already reported for its carriage return.
  const std::string crlf = config_file("127.0.0.1\r\n21\r\n\r\nuser\r\npassword\r\n");
  const std::string fifo = dir + "/fifo.conf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string program = bed::program("vaultgate");
  // A port nothing listens on, so the corbaloc reference resolves but narrowing it fails with
  // TRANSIENT on standard output.
  const int nothing = bed::free_port();
  struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // what a line of standard error starts with
    std::string out;  // what standard output holds
  } cases[] = {
      {{"-c", dir + "/none.conf", "-n", "x", "-f", ior}, 2,
       program + ": config file: " + dir + "/none.conf doesn't exists\n" + program +
           ": config file: " + dir + "/none.conf: No such file or directory\n",
       ""},
      {{"-c", four, "-n", "x", "-f", ior}, 2,
       program + ": config file: " + four + " has wrong format\n", ""},
      {{"-c", long_dir, "-n", "x", "-f", ior}, 2,
       program + ": config file: " + long_dir + " has wrong format: line 3 is longer than 127", ""},
      {{"-c", no_port, "-n", "x", "-f", ior}, 2,
       program + ": config file: " + no_port + " has wrong format: line 2", ""},
      // Nothing but a regular file is read: a FIFO would block, a device
      // never end.
      {{"-c", dir, "-n", "x", "-f", ior}, 2,
       program + ": config file: " + dir + " doesn't exists\n" + program + ": config file: " +
           dir + ": not a regular file\n",
       ""},
      {{"-c", "/dev/zero", "-n", "x", "-f", ior}, 2,
       program + ": config file: /dev/zero doesn't exists\n", ""},
      {{"-c", fifo, "-n", "x", "-f", ior}, 2,
       program + ": config file: " + fifo + " doesn't exists\n", ""},
      {{"-c", crlf, "-n", "x", "-f", ior}, 2,
       program + ": config file: " + crlf + " has wrong format: line 1 holds a carriage return\n",
       ""},
      {{"-ORBbogusOption", "x", "-c", good, "-n", "x", "-f", ior}, 1,
       "Can't initialise the object request broker: CORBA::", ""},
      {{"-c", good, "-n", "x", "-f", ""}, 1, "Can't open  !\n", ""},
      {{"-c", good, "-n", "x", "-f", dir + "/none.ior"}, 1,
       "Can't open " + dir + "/none.ior !\n", ""},
      {{"-c", good, "-n", "x", "-f", empty_ior}, 1,
       "Can't read reference from " + empty_ior + "!\n", ""},
      {{"-c", good, "-n", "x", "-i", "not a reference"}, 1,
       "Can't convert Naming Service deamon IOR to object:\nCORBA::BAD_PARAM", ""},
      {{"-c", good, "-n", "x", "-i",
        "corbaloc::127.0.0.1:" + std::to_string(nothing) + "/NameService"},
       1, "", "Can't narrow to CosNaming::NamingContext! \nCORBA::TRANSIENT"},
  };
  for (const auto& c : cases) {
    Outcome r = run_vaultgate(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << r.err << r.out;
    if (!c.err.empty()) {
      // Putting a newline before both strings makes the expected text match only where a line of
      // standard error starts. Expected texts can then hold two whole lines, as the missing-file
      // case does.
      EXPECT_NE(("\n" + r.err).find("\n" + c.err), std::string::npos) << r.err;
    }
    // Output is checked only when a text is expected; just the unreachable naming service writes
    // its failure to standard output.
    if (!c.out.empty()) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
  }
}

// A one-component naming-service name built from id alone, as the gateway's -n binds it.
CosNaming::Name name_of(const std::string& id) {
  CosNaming::Name n;
  n.length(1);
  n[0].id = id.c_str();
  return n;
}

// Order matters: first binds, a plain second start is refused, a -e start takes the name over,
// stopping it removes the name, and the first then finds nothing left to unbind.
TEST(Process, BindRebindAndTheSignalShutDown) {
  const std::string conf = config_file(kGoodConfig);
  const std::string ior = vg::names().ior_file();
  // The process id keeps the name apart from other runs that share the naming service.
  const std::string id = "vaultgate_bind_" + std::to_string(getpid());
  bed::Process first({bed::program("vaultgate"), "-c", conf, "-n", id, "-f", ior});
  // Blocks until standard output holds the binding line; the constructor's trace must come before
  // it.
  ASSERT_TRUE(first.wait_out("The  AS_proxy Server object has been bound to name " + id + "\n"));
  EXPECT_EQ(first.out().rfind("AS_proxy_i::AS_proxy_i()\n", 0), 0u) << first.out();

  // Without -e the same name cannot be bound twice, so this start exits 1 with the already-bound
  // text.
  Outcome taken = run_vaultgate({"-c", conf, "-n", id, "-f", ior});
  EXPECT_EQ(taken.status, 1);
  EXPECT_EQ(taken.err, "Create association in Naming Service failed!\n The given name is "
                       "already bound to other object. At any time, only one object can be "
                       "bound to a given name in a naming context.\n");

  // -e twice is -e once: the binding moves to the new process.
  bed::Process second({bed::program("vaultgate"), "-c", conf, "-n", id, "-e", "-e", "-f", ior});
  ASSERT_TRUE(second.wait_out("has been bound to name"));
  CORBA::Object_var bound = vg::names().root()->resolve(name_of(id));
  AS_proxy_var entry = AS_proxy::_narrow(bound.in());
  CORBA::String_var text = bed::orb()->object_to_string(entry.in());
  EXPECT_EQ(bed::reference_hosts(text.in()), std::vector<std::string>{"127.0.0.1"});

  // SIGTERM makes the second process unbind the name, print the shut-down lines and exit 0.
  EXPECT_EQ(second.stop(SIGTERM), 0);
  EXPECT_NE(second.out().find("\nUnbinding AS_proxy Server from the Naming Service database "
                              "succeded\n\t\tServer exiting\n"),
            std::string::npos)
      << second.out();
  // After the second process's unbinding the name resolves to nothing.
  EXPECT_THROW(vg::names().root()->resolve(name_of(id)), CosNaming::NamingContext::NotFound);

  // The first one's name is gone now: its unbinding fails.
  EXPECT_EQ(first.stop(SIGINT), 1);
  EXPECT_EQ(first.err(), "Can't unbind AS_proxy Server server's name from the Naming Service "
                         "database!\n");
}

// Each signal gets its own name, and this test reaches the naming service by a corbaloc reference
// with -i instead of an IOR file.
TEST(Process, EachStopSignalUnbindsAndExitsZero) {
  const std::string conf = config_file(kGoodConfig);
  for (int sig : {SIGQUIT, SIGINT, SIGTERM}) {
    const std::string id = "vaultgate_sig_" + std::to_string(sig);
    bed::Process p({bed::program("vaultgate"), "-c", conf, "-n", id, "-i", vg::names().corbaloc()});
    ASSERT_TRUE(p.wait_out("has been bound to name"));
    EXPECT_EQ(p.stop(sig), 0) << sig;
    EXPECT_THROW(vg::names().root()->resolve(name_of(id)), CosNaming::NamingContext::NotFound);
  }
}

TEST(Process, AConfigurationReadableByItsGroupOrOthersIsWarnedAbout) {
  const std::string id = "vaultgate_warn_" + std::to_string(getpid());
  const std::string program = bed::program("vaultgate");
  // 0640 lets the group read, 0604 others, 0600 neither; only the first two expect the warning on
  // standard error.
  for (mode_t mode : {0640, 0604, 0600}) {
    const std::string conf = config_file(kGoodConfig, mode);
    bed::Process p({program, "-c", conf, "-n", id, "-f", vg::names().ior_file()});
    ASSERT_TRUE(p.wait_out("has been bound to name")) << mode;
    EXPECT_EQ(p.err(), mode == 0600 ? ""
                                    : program + ": warning: config file: " + conf +
                                          " can be read by its group or others, and it "
                                          "holds the FTP password\n")
        << mode;
    // Neither the warning nor any other output may echo the password itself.
    EXPECT_EQ(p.out().find("password"), std::string::npos);
    EXPECT_EQ(p.stop(), 0);
  }
}

// Start-up waits without limit on a naming service that never answers; a
// stop signal must still end it, by the signal's own default action.
TEST(Process, AStopSignalEndsAStartUpThatHangs) {
  // A listener that accepts and reads but never replies plays the naming service that hangs.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = bed::ipv4("127.0.0.1", 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t len = sizeof a;
  // Binding to port 0 lets the kernel pick a free port, read back here into a.
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string id = "vaultgate_hang_" + std::to_string(getpid());
  bed::Process p({bed::program("vaultgate"), "-c", config_file(kGoodConfig), "-n", id, "-i",
                  "corbaloc::127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/NameService"});
  // Once its request has arrived the gateway waits for the answer.
  pollfd ready{listener, POLLIN, 0};
  // Up to 20 seconds for the gateway to connect.
  ASSERT_EQ(poll(&ready, 1, 20000), 1);
  const int peer = accept(listener, nullptr, nullptr);
  pollfd request{peer, POLLIN, 0};
  // Waiting for the request bytes makes sure the gateway is blocked in the call, not still
  // starting, when the signal arrives.
  ASSERT_EQ(poll(&request, 1, 20000), 1);
  // 128 plus the signal number is the status expected for a process ended by the signal's default
  // action, unlike the 0 or 1 of the gateway's own shut-down.
  EXPECT_EQ(p.stop(SIGTERM), 128 + SIGTERM);
  // The process never got as far as binding its name.
  EXPECT_EQ(p.out().find("has been bound"), std::string::npos) << p.out();
  EXPECT_THROW(vg::names().root()->resolve(name_of(id)), CosNaming::NamingContext::NotFound);
  // The sockets are closed only after the process is gone, so the hang lasts until the signal.
  close(peer);
  close(listener);
}

}  // namespace
