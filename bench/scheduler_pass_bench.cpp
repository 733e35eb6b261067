// scheduler_pass_bench.cpp -- one scheduler pass that must evict 5 copies on
// a full video server, with the real programs: koru_server, filegate over
// the content-manager stand-in, and the movies' other copies on two archives
// (vaultgate over the archive emulator with a slow log-in, or over vsftpd),
// at several catalogue sizes; beside it the same pass with room to spare.
// Prints each pass's time and the FTP sessions each archive had, the ratios
// and their goals.
//
//   SCHED_PASS_SIZES="100 1000 5000"   the catalogue sizes (movies)
//   SCHED_PASS_LOGIN_MS=100            the emulator's log-in delay
//   SCHED_PASS_PERIOD=30               the loop period the goal is judged by (s)
//   SCHED_PASS_LIMIT=900               the longest wait for one pass (s)
//   SCHED_PASS_DAEMONS="emulator vsftpd"
#include "catalogue.h"
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "koru_server.h"
#include "pass_world.h"
#include "server_client.h"
#include "udp_listener.h"
#include "vaultgate.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t MB = 1048576;
constexpr int kEvictions = 5;
// The requested movie: 4 MB and a little, so that 5 copies of 1 MB go.
constexpr std::int64_t kHarbour = 4 * MB + 17;

long setting(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atol(v) : fallback;
}
std::vector<std::string> words(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  std::istringstream in(v && *v ? v : fallback);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// One of the two archives that hold the other copies: the emulator or vsftpd.
struct Archive {
  std::unique_ptr<bed::FtpArchive> emulator;
  std::unique_ptr<bed::Vsftpd> vsftpd;
  bed::Vaultgate::Server server() const {
    return emulator ? bed::Vaultgate::server_of(*emulator) : bed::Vaultgate::server_of(*vsftpd);
  }
  // A file of 1 MB, sparse: thousands of them cost no disk.
  void put(const std::string& name) const {
    if (emulator) emulator->put(name, "");
    if (vsftpd) vsftpd->put(name, "");
    const std::string path = (emulator ? emulator->root() : vsftpd->root()) + "/" + name;
    if (::truncate(path.c_str(), MB) != 0) std::perror(path.c_str());
  }
  // The FTP sessions it has had: the emulator logs each connection, vsftpd
  // each command (a session logs in once).
  long sessions() const {
    long n = 0;
    if (emulator)
      for (const auto& c : emulator->commands()) n += c == "CONNECT";
    if (vsftpd)
      for (const auto& c : vsftpd->commands()) n += c.rfind("USER ", 0) == 0;
    return n;
  }
};

struct Pass {
  double seconds = -1;  // -1: none within the limit
  long sessions[2] = {0, 0};
};

// One pass over a new bed: n movies, spare MB free on vfs1.
Pass run_pass(const std::string& daemon, int n, int spare) {
  bed::NameServer names;
  bed::FtpArchive tape0;
  Archive archives[2];
  for (Archive& a : archives) {
    if (daemon == "vsftpd") {
      a.vsftpd = std::make_unique<bed::Vsftpd>();
    } else {
      bed::FtpArchive::Options o;
      o.login_delay = static_cast<double>(setting("SCHED_PASS_LOGIN_MS", 100)) / 1000.0;
      a.emulator = std::make_unique<bed::FtpArchive>(o);
    }
  }
  tape0.put("harbour", std::string(static_cast<size_t>(kHarbour), 'h'));
  for (int i = 0; i < n; ++i) archives[i % 2].put("m" + std::to_string(i));
  bed::Vaultgate g0(names, bed::Vaultgate::server_of(tape0), "gateways.tape0");
  bed::Vaultgate g1(names, archives[0].server(), "gateways.tape1");
  bed::Vaultgate g2(names, archives[1].server(), "gateways.tape2");
  bed::ContentManager cm;
  bed::Filegate video(names);
  bed::KoruServer server(names);
  bed::write_file(server.path("user_data_file"), "root:qJ:0:/\nann:qJ:3:/\n");
  bed::write_file(server.path("filegate_save.conf"),
                  pass_world::catalogue_file({{g0.name(), g1.name(), g2.name()}, n, spare,
                                              kHarbour, 5}));
  bed::write_file(server.path("main_server.conf"), "lock_interval 5\n");
  if (!server.start({"KORU_LOOP_PERIOD=1"})) {
    std::fprintf(stderr, "koru_server did not start:\n%s\n", server.process().out().c_str());
    std::exit(1);
  }
  user_interface_var ui = ms::narrow(server);
  const session_context ann = ms::login(ui, "ann", "");
  const long before[2] = {archives[0].sessions(), archives[1].sessions()};
  const size_t from = server.process().out().size();
  ui->request_movie(ann, "/harbour", local(std::time(nullptr) + 600));
  // The pass begins once pass 2 wrote the request's priority, and has
  // chosen when it says so.
  Clock::time_point start{};
  Pass p;
  const auto limit = Clock::now() + std::chrono::seconds(setting("SCHED_PASS_LIMIT", 900));
  while (Clock::now() < limit) {
    const std::string out = server.process().out();
    const size_t at = out.find("Current instance priority", from);
    if (at != std::string::npos && start == Clock::time_point{}) start = Clock::now();
    if (at != std::string::npos && out.find("Server vfs1 was chosen", at) != std::string::npos) {
      p.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (int i = 0; i < 2; ++i) p.sessions[i] = archives[i].sessions() - before[i];
  server.stop();
  return p;
}

const char* verdict(bool ok) { return ok ? "ok" : "MISSED"; }

}  // namespace

int main() {
  bed::orb();
  const auto sizes = words("SCHED_PASS_SIZES", "100 1000 5000");
  const auto daemons = words("SCHED_PASS_DAEMONS", "emulator vsftpd");
  const double period = static_cast<double>(setting("SCHED_PASS_PERIOD", 30));
  std::printf("scheduler pass: %d copies to evict on a full video server, other copies on two "
              "archives (emulator log-in delay %ld ms); goal period %.0f s\n",
              kEvictions, setting("SCHED_PASS_LOGIN_MS", 100), period);
  bool all_ok = true;
  for (const std::string& daemon : daemons) {
    std::map<int, Pass> passes;
    for (const std::string& w : sizes) {
      const int n = std::atoi(w.c_str());
      const Pass p = run_pass(daemon, n, 0);
      passes[n] = p;
      std::printf("%-8s %6d movies: pass %8.3f s, sessions tape1 %ld tape2 %ld\n", daemon.c_str(),
                  n, p.seconds, p.sessions[0], p.sessions[1]);
      std::fflush(stdout);
    }
    const int largest = std::atoi(sizes.back().c_str());
    const Pass& big = passes[largest];
    const bool in_period = big.seconds >= 0 && big.seconds <= 0.10 * period;
    const bool few = big.sessions[0] <= 10 && big.sessions[1] <= 10;
    std::printf("%-8s at %d movies: pass / period %.4f (goal <= 0.10) %s; sessions per archive "
                "%ld, %ld (goal <= 10) %s\n",
                daemon.c_str(), largest, big.seconds / period, verdict(in_period),
                big.sessions[0], big.sessions[1], verdict(few));
    all_ok = all_ok && in_period && few;
    if (passes.count(1000) && largest != 1000) {
      const double ratio = big.seconds / passes[1000].seconds;
      const bool flat = big.seconds >= 0 && passes[1000].seconds > 0 && ratio <= 2.0;
      std::printf("%-8s pass at %d / pass at 1000: %.2f (goal <= 2) %s\n", daemon.c_str(),
                  largest, ratio, verdict(flat));
      all_ok = all_ok && flat;
    }
    const Pass roomy = run_pass(daemon, largest, 5);
    const bool none = roomy.sessions[0] == 0 && roomy.sessions[1] == 0;
    std::printf("%-8s a pass with room at %d movies: %.3f s, sessions %ld, %ld (goal 0) %s\n",
                daemon.c_str(), largest, roomy.seconds, roomy.sessions[0], roomy.sessions[1],
                verdict(none));
    all_ok = all_ok && none;
  }
  return all_ok ? 0 : 1;
}
