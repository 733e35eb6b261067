// bed.cpp -- child processes, ports, omniNames and rpcbind for the tests.
#include "bed.h"

#include "broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

// The child gets a copy of each entry of this process's environment, with options.env added after
// them.
extern char** environ;

namespace bed {

// Both paths are fixed when this file is compiled, from the KORU_SOURCE_DIR and KORU_BINARY_DIR
// definitions, so they do not depend on the working directory.
std::string source_dir() { return KORU_SOURCE_DIR; }
std::string binary_dir() { return KORU_BINARY_DIR; }

std::string program(const std::string& name) {
  // The directories are searched in this order, starting with the build directory itself, and the
  // first match wins: a name built in two of them resolves to the earlier one.
  static const char* const dirs[] = {"", "/src/servers/AS_proxy/server",
                                     "/src/servers/VFS_proxy/server", "/tools/cm_standin", "/tools/sm_standin",
                                     "/tools/copy_movie",
                                     "/tests",
                                     "/src/servers/MSM_proxy/server"};
  for (const char* dir : dirs) {
    std::string path = binary_dir() + dir + "/" + name;
    struct stat st;  // tests/<name> may be a folder of tests
    // A directory or a file without its execute bit is passed over, and the search goes on.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0)
      return path;
  }
  // Throwing here makes a test fail at setup rather than later, when execve cannot find the file.
  throw std::runtime_error("program not built: " + name);
}

std::string make_temp_dir(const std::string& tag) {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. With tag "proc" and no TMPDIR the pattern is
  // /tmp/koru-proc-XXXXXX, and mkdtemp replaces the six X's.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/koru-" + tag + "-XXXXXX";
  // mkdtemp rewrites its argument in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  return buf.data();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream os;
  // When the file cannot be opened nothing is inserted, and the result is an empty string.
  os << in.rdbuf();
  return os.str();
}

void write_file(const std::string& path, const std::string& text) {
  // Any earlier contents are replaced.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool in_private_netns() {
  const char* v = std::getenv("KORU_NETNS");
  // Only the exact value "1" counts as set.
  return v && std::string(v) == "1";
}

namespace {

// The lowest port the kernel hands out to sockets that bind or connect
// without one (32768 when it does not say).
int lowest_ephemeral_port() {
  int low = 32768, high = 0;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
  return low;
}

}  // namespace

// Drawn below the kernel's own range: a test's client sockets, bound to any
// port, can then never take a port a server of the test is about to listen
// on. A port is handed out once per process.
int free_port(const std::string& host, int type) {
  static std::mutex m;
  static std::set<int> given;
  static std::mt19937 draw{std::random_device{}()};
  // The static state is shared by every call in the process and guarded by m. With a kernel range
  // starting at 32768, ports are drawn from 10000 to 32767.
  static const int high = lowest_ephemeral_port() - 1;
  const int low = 10000;
  std::lock_guard<std::mutex> g(m);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // When the kernel range starts at 10001 or lower there is no room below it, so port 0 is bound
    // and the kernel picks a port from its own range.
    const int port = high > low ? std::uniform_int_distribution<int>(low, high)(draw) : 0;
    // A drawn port that was already handed out is redrawn without opening a socket.
    if (port != 0 && given.count(port)) continue;
    int fd = socket(AF_INET, type, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr = ipv4(host, port);
    // A failed bind means something holds the port, so another port is drawn. The probe socket is
    // closed at once, so the port is free only at this moment, not reserved.
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    socklen_t len = sizeof addr;
    // Reads back the kernel's choice when port 0 was bound; otherwise the drawn port comes back.
    if (bound) getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    if (!bound) continue;
    const int got = ntohs(addr.sin_port);
    given.insert(got);
    return got;
  }
  throw std::runtime_error("no free port");
}

int free_port(const Place& place) {
  return place.netns.empty() ? free_port(place.address) : free_port();
}

bool wait_tcp(const std::string& host, int port, Millis timeout) {
  return eventually(
      [&] {
        // Each attempt uses a fresh socket, closed before returning, and eventually retries every
        // 20 ms.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = ipv4(host, port);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        // A socket given the very port it connects to meets itself: nobody
        // listens there yet.
        sockaddr_in me{};
        socklen_t len = sizeof me;
        if (ok && getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len) == 0 &&
            me.sin_port == addr.sin_port && me.sin_addr.s_addr == addr.sin_addr.s_addr)
          ok = false;
        close(fd);
        return ok;
      },
      timeout);
}

sockaddr_in ipv4(const std::string& host, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  // host must be a dotted IPv4 address. Anything else leaves sin_addr zeroed, because sa was
  // value-initialized.
  inet_pton(AF_INET, host.c_str(), &sa.sin_addr);
  return sa;
}

int connect_from(const std::string& local, int port, Millis timeout) {
  return connect_from(local, "127.0.0.1", port, timeout);
}

int connect_from(const std::string& local, const std::string& host, int port, Millis timeout) {
  int fd = -1;
  eventually(
      [&] {
        // A socket whose connect failed is closed and a new one made for the next try. Binding
        // local with port 0 fixes the source address and lets the kernel pick the port.
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in me = ipv4(local, 0), to = ipv4(host, port);
        if (bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) == 0 &&
            connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
          return true;
        close(fd);
        // After the time-out fd stays -1, which is the failure result.
        fd = -1;
        return false;
      },
      timeout);
  return fd;
}

int connect_now(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to = ipv4("127.0.0.1", port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
  close(fd);
  return -1;
}

bool send_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE in the
    // test. The loop covers partial sends.
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 is treated as failure so the loop cannot spin without progress.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string hex(const void* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  const unsigned char* b = static_cast<const unsigned char*>(bytes);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    // The high nibble comes first: byte 0x4f gives "4f".
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  // Each byte is the low 8 bits of one 32-bit draw, so a given seed always yields the same string.
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

Process::Process(std::vector<std::string> argv, Options options) {
  // dir_ holds the out and err files, which out() and err() later read back.
  dir_ = make_temp_dir("proc");
  const std::string out = dir_ + "/out", err = dir_ + "/err";

  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls are made.
  std::vector<std::string> env_strings;
  bool has_endpoint = false;
  for (char** e = environ; *e; ++e) {
    // 12 is the length of "ORBendPoint=". A name given in options.env counts as much as one
    // inherited.
    if (std::strncmp(*e, "ORBendPoint=", 12) == 0) has_endpoint = true;
    env_strings.emplace_back(*e);
  }
  for (const std::string& e : options.env)
    if (e.compare(0, 12, "ORBendPoint=") == 0) has_endpoint = true;
  if (!has_endpoint) env_strings.push_back("ORBendPoint=giop:tcp:" + options.place.address + ":");
  for (const std::string& e : options.env) env_strings.push_back(e);
  std::vector<char*> envp, args;
  // These pointers point into env_strings and argv, which outlive the fork in both processes.
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  const std::string input = options.input;
  const bool new_session = options.new_session;
  const std::string run_dir = options.place.run_dir;
  int netns = -1;
  if (!options.place.netns.empty()) {
    // O_CLOEXEC keeps the namespace descriptor from passing into the program the child runs.
    netns = open(options.place.netns.c_str(), O_RDONLY | O_CLOEXEC);
    if (netns < 0) throw std::runtime_error("no network namespace " + options.place.netns);
  }

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    sigset_t none;
    sigemptyset(&none);
    // fork copies the parent's signal mask, so it is cleared here; otherwise signals the test
    // blocks would stay blocked in the server.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A host's processes meet in its network namespace and its own /run
    // (rpcbind's socket and lock files), as on a machine of their own.
    if (netns >= 0 && setns(netns, CLONE_NEWNET) != 0) _exit(125);
    // A private copy of the mount tree, made recursively private, keeps the bind mount over /run
    // from reaching the test's own mounts.
    if (!run_dir.empty() &&
        (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
         mount(run_dir.c_str(), "/run", nullptr, MS_BIND, nullptr) != 0))
      _exit(125);
    if (new_session) setsid();
    int n = open(input.c_str(), O_RDONLY);
    dup2(n, 0);
    dup2(o, 1);
    dup2(e, 2);
    // chdir comes after the redirections, so a relative argv[0] is resolved against the new
    // directory.
    if (cwd && chdir(cwd) != 0) _exit(126);
    // execve does not search PATH, so argv[0] must be a path, such as one from program().
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The child has its own copy of the descriptor, so the parent's copy is no longer needed.
  if (netns >= 0) close(netns);
}

Process::~Process() {
  if (running()) {
    // A killed child ends, however loaded the machine; it is reaped here so
    // that whatever follows never meets it.
    kill(pid_, SIGKILL);
    // reap() blocks without a bound, which is acceptable only because SIGKILL cannot be caught.
    reap();
  }
}

void start_in(std::unique_ptr<Process>& slot, std::vector<std::string> argv,
              Process::Options options) {
  // Destroying the old Process first kills and reaps it if it still runs, so the new child is
  // forked only after the old one is gone.
  slot.reset();
  slot = std::make_unique<Process>(std::move(argv), std::move(options));
}

bool Process::running() {
  // Once reaped, the pid may belong to another process, so waitpid is never called for it again.
  if (status_ != -1) return false;
  int st = 0;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == 0) return true;
  // A child ended by SIGTERM gives 128 + 15 = 143. A waitpid error returns false and leaves
  // status_ at -1.
  if (r == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return false;
}

int Process::wait(Millis timeout) {
  // On time-out status_ is still -1, which is what the caller gets.
  eventually([&] { return !running(); }, timeout);
  return status_;
}

void Process::signal(int sig) {
  // A child that was already reaped is not signalled, so a reused pid is never hit.
  if (running()) kill(pid_, sig);
}

int Process::stop(int sig, Millis timeout) {
  signal(sig);
  // If the child does not end within the time-out, it is killed and then reaped without a bound.
  if (wait(timeout) == -1) {
    kill(pid_, SIGKILL);
    reap();
  }
  return status_;
}

void Process::reap() {
  if (status_ != -1) return;
  int st = 0;
  pid_t r;
  // Only EINTR is retried. Any other error leaves status_ at -1.
  while ((r = waitpid(pid_, &st, 0)) == -1 && errno == EINTR) {
  }
  if (r == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::string Process::out() const { return read_file(dir_ + "/out"); }
std::string Process::err() const { return read_file(dir_ + "/err"); }

bool Process::wait_out(const std::string& needle, Millis timeout) const {
  // The whole file is reread on each 20 ms poll.
  return eventually([&] { return out().find(needle) != std::string::npos; }, timeout);
}

bool Process::wait_err(const std::string& needle, Millis timeout) const {
  return eventually([&] { return err().find(needle) != std::string::npos; }, timeout);
}

CORBA::ORB_ptr orb() {
  static std::once_flag once;
  // call_once initializes the ORB exactly once, even with several threads calling. Its endpoint is
  // loopback with no port given.
  std::call_once(once, [] {
    static char arg0[] = "test", arg1[] = "-ORBendPoint", arg2[] = "giop:tcp:127.0.0.1:";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    int argc = 3;
    broker::init(argc, argv);
  });
  return broker::orb();
}

NameServer::NameServer(Place place) : place_(std::move(place)) {
  // The port is chosen first and given to omniNames both as its start port and as its endpoint.
  port_ = free_port(place_);
  const std::string dir = make_temp_dir("names");
  const std::string p = std::to_string(port_);
  Process::Options options;
  options.place = place_;
  start_in(process_, std::vector<std::string>{
      "/usr/bin/omniNames", "-start", p, "-datadir", dir, "-ORBendPoint",
      "giop:tcp:" + place_.address + ":" + p}, options);
  if (!wait_tcp(place_.address, port_)) throw std::runtime_error("omniNames did not start");
  ior_file_ = dir + "/NS.ior";
  // The file holds a corbaloc URL, not a stringified IOR.
  write_file(ior_file_, corbaloc() + "\n");
  // Ready once its root context answers, not only its port.
  if (CORBA::is_nil(root())) throw std::runtime_error("omniNames does not answer");
}

std::string NameServer::corbaloc() const {
  return "corbaloc::" + place_.address + ":" + std::to_string(port_) + "/NameService";
}

// root_ is cached once narrowed. Narrowing is retried while the object is nil or raises a system
// exception, up to eventually's default 10 s. If it never succeeds, root_ stays nil and the
// constructor throws.
CosNaming::NamingContext_ptr NameServer::root() {
  if (CORBA::is_nil(root_)) {
    CORBA::Object_var obj = orb()->string_to_object(corbaloc().c_str());
    eventually([&] {
      try {
        root_ = CosNaming::NamingContext::_narrow(obj.in());
        return !CORBA::is_nil(root_);
      } catch (const CORBA::SystemException&) {
        return false;
      }
    });
  }
  return root_.in();
}

Rpcbind::Rpcbind(Place place) {
  // Even with a zero time-out, one connect is tried, because eventually checks its predicate
  // before the clock.
  if (wait_tcp(place.address, 111, 0ms)) {
    ok_ = true;  // a binder already serves this namespace
    return;
  }
  Process::Options options;
  options.place = place;
  // With -f rpcbind stays in the foreground, so the Process pid is the binder itself and stop()
  // reaches it.
  start_in(process_, std::vector<std::string>{"/usr/sbin/rpcbind", "-f", "-w"}, options);
  ok_ = wait_tcp(place.address, 111, 10s);
}

Rpcbind::~Rpcbind() {
  // Only a binder this object started is stopped. One found already running has no process_ and is
  // left alone.
  if (process_) process_->stop();
}

std::vector<std::string> reference_hosts(const std::string& ior) {
  std::vector<std::string> hosts;
  // The output is read with errors merged into it, so catior's complaints simply yield no hosts.
  std::string cmd = "/usr/bin/catior '" + ior + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return hosts;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  pclose(p);
  // Profile lines read "IIOP 1.2 <host> <port> ..."; alternate addresses
  // "TAG_ALTERNATE_IIOP_ADDRESS <host> <port>".
  std::istringstream words(text);
  std::string word, prev;
  while (words >> word) {
    if (prev == "IIOP" && word.size() == 3 && word[1] == '.') {
      if (words >> word) hosts.push_back(word);
    } else if (prev == "TAG_ALTERNATE_IIOP_ADDRESS") {
      hosts.push_back(word);
    }
    prev = word;
  }
  return hosts;
}

}  // namespace bed
