// logins_bench.cpp -- many log-ins at once from one host, measured side by
// side in one run with SHA-512 password hashes: 100 clients, each on a
// connection of its own, log in at the same moment with the right
// password; none may be refused, and the last must be answered within 1.5
// times what the hashes alone take spread over every core (100 x one
// hash's time / cores, one hash timed here). Then the same while another
// host guesses a password as fast as it is answered, and a logged-in
// client's latency during those guesses against the same calls alone.
// Calls to 127.0.0.2 leave from it (tests/main_server/other_host.cpp).
#include "broker.h"
#include "config.h"
#include "ftp_password.h"
#include "guess_flood.h"
#include "koru_server.h"
#include "passwd.h"
#include "two_hosts.h"
#include "uinterf.hh"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kClients = 100;
const char* const kPassword = "a password of some length";

double ms_since(Clock::time_point t, Clock::time_point now = Clock::now()) {
  return std::chrono::duration<double, std::milli>(now - t).count();
}

// One SHA-512 hash's time in milliseconds: the median of 41 checks.
double hash_time(const std::string& hash) {
  std::vector<double> t;
  for (int k = 0; k < 41; ++k) {
    const auto start = Clock::now();
    if (!passwd::verify(kPassword, hash)) std::fprintf(stderr, "the hash does not check\n");
    t.push_back(ms_since(start));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// 100 checks of the hash on as many threads as the machine has cores, in
// this process: what the hashes alone take now, on this machine as loaded.
double parallel_hashes(const std::string& hash, unsigned cores) {
  std::atomic<int> left{kClients};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (unsigned k = 0; k < cores; ++k)
    threads.emplace_back([&] {
      while (left.fetch_sub(1) > 0) passwd::verify(kPassword, hash);
    });
  for (auto& t : threads) t.join();
  return ms_since(start);
}

struct Round {
  int ok = 0, refused = 0, turned_away = 0, other = 0;
  double last_ms = 0;  // from the common start to the last answer
};

// kClients threads, each with a connection opened beforehand, log in at
// the same moment.
Round log_in_at_once(user_interface_ptr ui) {
  Round r;
  std::mutex m;
  std::condition_variable go;
  int ready = 0;
  bool started = false;
  Clock::time_point start;
  std::vector<Clock::time_point> answered(kClients);
  std::vector<std::thread> clients;
  for (int k = 0; k < kClients; ++k)
    clients.emplace_back([&, k] {
      ui->_non_existent();
      {
        std::unique_lock<std::mutex> hold(m);
        ++ready;
        go.notify_all();
        go.wait(hold, [&] { return started; });
      }
      int* outcome = &r.other;
      try {
        session_context s = ui->register_user("bench", kPassword);
        (void)s;
        outcome = &r.ok;
      } catch (const user_invalid&) {
        outcome = &r.refused;
      } catch (const CORBA::TRANSIENT&) {
        outcome = &r.turned_away;
      } catch (const CORBA::Exception&) {
      }
      answered[k] = Clock::now();
      std::lock_guard<std::mutex> hold(m);
      ++*outcome;
    });
  {
    std::unique_lock<std::mutex> hold(m);
    go.wait(hold, [&] { return ready == kClients; });
    start = Clock::now();
    started = true;
  }
  go.notify_all();
  for (auto& t : clients) t.join();
  r.last_ms = ms_since(start, *std::max_element(answered.begin(), answered.end()));
  return r;
}

// Three rounds; the median round by its last answer, with every round's
// figures.
void print_rounds(const char* what, const std::function<Round()>& round, double ideal_ms,
                  const std::function<double()>& hashes_now) {
  std::vector<Round> rounds;
  std::vector<double> hashes;
  for (int k = 0; k < 3; ++k) {
    rounds.push_back(round());
    hashes.push_back(hashes_now());
  }
  std::sort(hashes.begin(), hashes.end());
  std::printf("%d log-ins at once from one host, right passwords, %s\n", kClients, what);
  bool none_refused = true;
  for (const Round& r : rounds) {
    std::printf("  round: %3d let in, %d refused, %d turned away, %d other; last answered in "
                "%7.1f ms\n",
                r.ok, r.refused, r.turned_away, r.other, r.last_ms);
    none_refused = none_refused && r.ok == kClients;
  }
  std::sort(rounds.begin(), rounds.end(),
            [](const Round& a, const Round& b) { return a.last_ms < b.last_ms; });
  const double ratio = rounds[1].last_ms / ideal_ms;
  const bool met = none_refused && ratio <= 1.5;
  std::printf("  none refused                     %s\n", none_refused ? "met" : "NOT met");
  std::printf("  last answered, median round      %7.1f ms  (ratio to 100 x hash / cores %.2f; "
              "goal at most 1.5, none refused: %s)\n",
              rounds[1].last_ms, ratio, met ? "met" : "NOT met");
  std::printf("  the 100 hashes alone, %u threads %7.1f ms  (median of 3 beside the rounds; the "
              "last answer's ratio to it %.2f)\n",
              std::thread::hardware_concurrency(), hashes[1], rounds[1].last_ms / hashes[1]);
}

// Median and 99th percentile of calls timed one after another, in us.
struct Stats {
  double median, p99;
};
Stats measure(const std::function<void()>& call, int n) {
  std::vector<double> t;
  for (int k = 0; k < n; ++k) {
    const auto start = Clock::now();
    call();
    t.push_back(ms_since(start) * 1000);
  }
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t[t.size() * 99 / 100]};
}

// A guesser of the bench user's password on the valid client's host
// (127.0.0.1): 8 threads, a connection each, as fast as they are answered.
bed::Process start_guesser(const std::string& ior, const char* seconds) {
  return bed::Process({bed::binary_dir() + "/bench/session_guesser", ior, "8", seconds, "bench",
                       "-ORBoneCallPerConnection", "1", "-ORBmaxGIOPConnectionPerServer", "8"});
}

void print_guesser(bed::Process& guesser, int rate) {
  guesser.wait(std::chrono::seconds(60));
  long refused = 0, away = 0;
  double seconds = 0;
  std::sscanf(guesser.out().c_str(), "refused %ld turned_away %ld in %lf", &refused, &away,
              &seconds);
  const bool paced = seconds > 0 && refused <= static_cast<long>(rate * seconds) + 2;
  std::printf("  the guesser's wrong passwords    %8ld answered in %.1f s (%.1f a second; goal the "
              "setting, %d, a turn's leeway at either end: %s), %ld turned away\n",
              refused, seconds, seconds > 0 ? refused / seconds : 0.0, rate,
              paced ? "met" : "NOT met", away);
}

// The session benchmark's goal: a logged-in client's p99 within 5 ms while
// one host floods wrong passwords.
void valid_client_during_guesses(user_interface_ptr ui, session_context s, const std::string& ior,
                                 int rate) {
  const auto pwd = [&] { CORBA::String_var x = ui->get_current_path(s); };
  const Stats alone = measure(pwd, 2000);
  bed::Process guesser = start_guesser(ior, "6");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Stats busy = measure(pwd, 4000);
  std::printf("get_current_path while one host guesses a password (8 threads, a connection each)\n");
  std::printf("  p99 alone                        %8.1f us\n", alone.p99);
  std::printf("  p99 during the guesses           %8.1f us  (ratio %.2f; goal within 5000 us: %s)\n",
              busy.p99, busy.p99 / alone.p99, busy.p99 <= 5000 ? "met" : "NOT met");
  print_guesser(guesser, rate);
}

}  // namespace

int main() {
  bed::raise_file_limit(1000);
  bed::NameServer names;
  bed::KoruServer server(names);
  const std::string hash = bed::sha512_hash(kPassword);
  bench::TwoHosts hosts;
  if (!bench::start_on_two_hosts(server, hash, hosts)) return 1;
  user_interface_var& ui = hosts.ui;
  user_interface_var& other = hosts.other;
  const std::string& ior = hosts.ior;
  omniORB::setClientCallTimeout(ui.in(), 120000);
  omniORB::setClientCallTimeout(other.in(), 120000);

  const double hash_ms = hash_time(hash);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const double ideal_ms = kClients * hash_ms / cores;
  std::printf("one SHA-512 hash %.2f ms, %u cores: 100 x hash / cores = %.1f ms\n", hash_ms, cores,
              ideal_ms);
  const auto hashes_now = [&] { return parallel_hashes(hash, cores); };
  const auto one = [&] {
    const auto start = Clock::now();
    session_context s = ui->register_user("bench", kPassword);
    (void)s;
    return ms_since(start);
  };
  std::vector<double> single;
  for (int k = 0; k < 21; ++k) single.push_back(one());
  std::sort(single.begin(), single.end());
  std::printf("one log-in alone, median of 21     %7.2f ms\n", single[10]);
  print_rounds("alone", [&] { return log_in_at_once(ui.in()); }, ideal_ms, hashes_now);
  {
    // From 127.0.0.2, while the guesser on 127.0.0.1 keeps its own places
    // full of wrong passwords.
    bed::Process guesser = start_guesser(ior, "8");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    print_rounds("from another host while one host guesses a password",
                 [&] { return log_in_at_once(other.in()); }, ideal_ms, hashes_now);
    print_guesser(guesser, Config().login_refusal_rate);
  }
  session_context root = ui->register_user("root", "");
  valid_client_during_guesses(ui.in(), root, ior, Config().login_refusal_rate);
  server.stop();
  return 0;
}
