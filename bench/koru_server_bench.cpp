// koru_server_bench.cpp -- koru_server measured side by side in one run:
// get_current_path and list_contents of a 1,000-entry directory against a
// bare round trip to the same process; another client's latency during a
// burst of log-ins and during floods of guessed session numbers (the last
// from thousands of connections, with the pace of its refusals and how soon
// another host's stale number is answered meanwhile); the same client's
// latency while one host guesses a password, beside another host's valid
// log-in; and a save of 10,000 directories against the atomic write of the
// same bytes alone, beside one plain write and fsync. Calls to
// 127.0.0.2 leave from it (tests/main_server/other_host.cpp).
#include "broker.h"
#include "config.h"
#include "guess_flood.h"
#include "koru_server.h"
#include "object_keys.h"
#include "passwd.h"
#include "save_sides.h"
#include "two_hosts.h"
#include "uinterf.hh"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// Median and 99th percentile of n timed calls, in microseconds.
struct Stats {
  double median, p99;
};
Stats measure(int n, const std::function<void()>& call) {
  std::vector<double> t;
  t.reserve(n);
  for (int k = 0; k < n; ++k) {
    const auto start = Clock::now();
    call();
    t.push_back(micros(Clock::now() - start));
  }
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t[t.size() * 99 / 100]};
}

void round_trips(user_interface_ptr ui, session_context s) {
  CORBA::String_var p = ui->change_dir(s, "/big");
  for (int k = 0; k < 200; ++k) ui->_non_existent();  // warm up
  const Stats echo = measure(2000, [&] { ui->_non_existent(); });
  const Stats path = measure(2000, [&] { CORBA::String_var x = ui->get_current_path(s); });
  const Stats list = measure(300, [&] { dir_contents_var c = ui->list_contents(s); });
  std::printf("round trips (median microseconds, 1,000-entry directory)\n");
  std::printf("  bare round trip to koru_server   %8.1f\n", echo.median);
  std::printf("  get_current_path                 %8.1f  (%.2f round trips; goal at most 2)\n",
              path.median, path.median / echo.median);
  std::printf("  list_contents                    %8.1f  (%.2f round trips)\n", list.median,
              list.median / echo.median);
}

void login_burst(bed::KoruServer& server, user_interface_ptr ui, session_context s) {
  const Stats quiet = measure(2000, [&] { CORBA::String_var x = ui->get_current_path(s); });
  std::atomic<bool> stop{false};
  std::atomic<int> logins{0};
  std::vector<std::thread> burst;
  for (int k = 0; k < 8; ++k)
    burst.emplace_back([&] {
      CORBA::Object_var obj = server.object();
      user_interface_var mine = user_interface::_narrow(obj.in());
      while (!stop) {
        session_context c = mine->register_user("bench", "a password of some length");
        (void)c;
        ++logins;
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Stats busy = measure(2000, [&] { CORBA::String_var x = ui->get_current_path(s); });
  stop = true;
  for (auto& t : burst) t.join();
  std::printf("get_current_path during 8 clients' log-ins (modern hashes)\n");
  std::printf("  p99 without the burst            %8.1f us\n", quiet.p99);
  std::printf("  p99 during the burst             %8.1f us  (%d log-ins; goal within 5000 us)\n",
              busy.p99, logins.load());
  std::printf("  difference                       %8.1f us\n", busy.p99 - quiet.p99);
}

// Calls timed one after another until the time is up.
Stats measure_for(std::chrono::seconds time, const std::function<void()>& call) {
  std::vector<double> t;
  const auto end = Clock::now() + time;
  while (Clock::now() < end) {
    const auto start = Clock::now();
    call();
    t.push_back(micros(Clock::now() - start));
  }
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t[t.size() * 99 / 100]};
}

void print_flood(const char* what, const Stats& quiet, const Stats& busy, long refused,
                 long turned_away, double seconds) {
  std::printf("get_current_path during %s\n", what);
  std::printf("  p99 without the guesses          %8.1f us\n", quiet.p99);
  std::printf("  p99 during the guesses           %8.1f us  (goal within 5000 us of it: %s)\n",
              busy.p99, busy.p99 - quiet.p99 <= 5000 ? "met" : "NOT met");
  std::printf("  difference                       %8.1f us\n", busy.p99 - quiet.p99);
  std::printf("  guesses refused                  %8ld in %.1f s  (%.1f a second; bound 20)\n",
              refused, seconds, refused / seconds);
  std::printf("  guesses turned away at once      %8ld\n", turned_away);
}

// What a session_guesser said once it ended (within 30 s).
struct GuesserReport {
  long refused = 0, away = 0;
  double seconds = 0;
};
GuesserReport guesser_report(bed::Process& guesser) {
  guesser.wait(std::chrono::seconds(30));
  GuesserReport g;
  std::sscanf(guesser.out().c_str(), "refused %ld turned_away %ld in %lf", &g.refused, &g.away,
              &g.seconds);
  return g;
}

// A stranger's guesses: numbers no one was given, sent as fast as they are
// answered by a process of the stranger's own on the valid client's host,
// first by threads on connections of their own, then by threads that
// share two connections (those beyond the waiting room are turned away at
// once). A logged-in client's calls must keep their speed meanwhile.
void guess_floods(bed::KoruServer& server, user_interface_ptr ui, session_context s) {
  const auto pwd = [&] { CORBA::String_var x = ui->get_current_path(s); };
  const Stats quiet = measure(2000, pwd);
  CORBA::Object_var obj = server.object();
  CORBA::String_var ior = bed::orb()->object_to_string(obj.in());
  struct Round {
    const char* what;
    const char* threads;
    std::vector<std::string> orb_options;
  } rounds[] = {
      {"24 threads' guesses, a connection each", "24",
       {"-ORBoneCallPerConnection", "1", "-ORBmaxGIOPConnectionPerServer", "24"}},
      {"a process's 32 threads' guesses on 2 connections", "32",
       {"-ORBoneCallPerConnection", "0", "-ORBmaxGIOPConnectionPerServer", "2"}},
  };
  for (const Round& r : rounds) {
    // On its command line: the environment asks for a connection a call,
    // and the environment comes first.
    std::vector<std::string> argv{bed::binary_dir() + "/bench/session_guesser", ior.in(),
                                  r.threads, "4"};
    argv.insert(argv.end(), r.orb_options.begin(), r.orb_options.end());
    bed::Process guesser(argv);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Stats busy = measure_for(std::chrono::seconds(3), pwd);
    const GuesserReport g = guesser_report(guesser);
    print_flood(r.what, quiet, busy, g.refused, g.away, g.seconds);
  }
}

// A stranger's thousands of connections from the valid client's own host,
// each guessing again as soon as it is answered: the valid client's calls
// on their connection, the pace of the refusals in all, and another host's
// stale number (one the server does not know, as after a restart).
void connection_flood(user_interface_ptr ui, session_context s, user_interface_ptr other,
                      const bed::IiopProfile& at, int rate) {
  constexpr int kConnections = 3000;
  const auto pwd = [&] { CORBA::String_var x = ui->get_current_path(s); };
  const Stats quiet = measure(2000, pwd);
  const auto start = Clock::now();
  bed::GuessFlood flood(at.host, at.port, at.key, kConnections, bed::GuessFlood::after_any);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto from = flood.counts();
  const auto measured = Clock::now();
  const Stats busy = measure_for(std::chrono::seconds(4), pwd);
  std::vector<double> stale;
  long stale_refused = 0;
  for (int k = 0; k < 5; ++k) {
    const auto asked = Clock::now();
    try {
      CORBA::String_var x = other->get_current_path(session_context{0x2345678 + k});
    } catch (const dir_operation_failed&) {
      ++stale_refused;
    } catch (const CORBA::Exception& e) {
      std::printf("  another host's stale number: %s\n", broker::describe(e).c_str());
    }
    stale.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
  }
  const auto to = flood.counts();
  const double seconds = std::chrono::duration<double>(Clock::now() - measured).count();
  flood.stop();
  std::sort(stale.begin(), stale.end());
  // Every refusal in the window: the flood's and the other host's. A turn
  // at either end of the window may fall in it or not.
  const long refused = to.refused - from.refused + stale_refused;
  const double per_second = refused / seconds;
  const bool paced = refused <= static_cast<long>(rate * seconds) + 2;
  std::printf("get_current_path during %d connections' guesses from its own host (%d held, each\n"
              "guessing again as soon as it is answered)\n",
              kConnections, flood.connections());
  std::printf("  p99 without the guesses          %8.1f us\n", quiet.p99);
  std::printf("  p99 during the guesses           %8.1f us  (goal within 5000 us: %s)\n",
              busy.p99, busy.p99 <= 5000 ? "met" : "NOT met");
  std::printf("  difference                       %8.1f us\n", busy.p99 - quiet.p99);
  std::printf("  refusals in all                  %8ld in %.1f s  (%.1f a second; goal the setting, "
              "%d, a turn's leeway at either end: %s)\n",
              refused, seconds, per_second, rate, paced ? "met" : "NOT met");
  std::printf("  guesses turned away at once      %8ld\n", to.turned_away - from.turned_away);
  std::printf("  another host's stale number      %8.1f ms  (slowest of 5, each refused %s; goal "
              "within 1000 ms: %s)\n",
              stale.back(), stale_refused == 5 ? "yes" : "NO",
              stale.back() <= 1000 && stale_refused == 5 ? "met" : "NOT met");
  std::printf("  flood set up in                  %8.1f s\n",
              std::chrono::duration<double>(measured - start).count());
}

// A stranger's guesses of a user's password from the valid client's own
// host, by a process of the stranger's own (8 threads, a connection each,
// guessing again as soon as they are answered). A logged-in client's calls
// must keep their speed, measured against the same calls alone; the wrong
// passwords are answered at the setting's pace; and another host's valid
// log-in is served as without the guesses.
void password_flood(bed::KoruServer& server, user_interface_ptr ui, session_context s,
                    user_interface_ptr other, int rate) {
  const auto pwd = [&] { CORBA::String_var x = ui->get_current_path(s); };
  const auto login = [&] {
    session_context c = other->register_user("bench", "a password of some length");
    (void)c;
  };
  const Stats alone = measure(2000, pwd);
  const Stats login_alone = measure(20, login);
  CORBA::Object_var obj = server.object();
  CORBA::String_var ior = bed::orb()->object_to_string(obj.in());
  bed::Process guesser({bed::binary_dir() + "/bench/session_guesser", ior.in(), "8", "7", "bench",
                        "-ORBoneCallPerConnection", "1", "-ORBmaxGIOPConnectionPerServer", "8"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Stats login_busy = measure(20, login);
  const Stats busy = measure_for(std::chrono::seconds(4), pwd);
  const GuesserReport g = guesser_report(guesser);
  const long refused = g.refused, away = g.away;
  const double seconds = g.seconds;
  // A turn at either end of the guesser's run may fall in it or not.
  const bool paced = seconds > 0 && refused <= static_cast<long>(rate * seconds) + 2;
  std::printf("get_current_path while one host guesses a password (8 threads, a connection each)\n");
  std::printf("  p99 alone                        %8.1f us\n", alone.p99);
  std::printf("  p99 during the guesses           %8.1f us  (ratio %.2f; goal within 5000 us: %s)\n",
              busy.p99, busy.p99 / alone.p99, busy.p99 <= 5000 ? "met" : "NOT met");
  std::printf("  median alone, during             %8.1f, %.1f us\n", alone.median, busy.median);
  std::printf("  wrong passwords answered         %8ld in %.1f s  (%.1f a second; goal the setting, "
              "%d, a turn's leeway at either end: %s)\n",
              refused, seconds, seconds > 0 ? refused / seconds : 0.0, rate,
              paced ? "met" : "NOT met");
  std::printf("  guesses turned away at once      %8ld\n", away);
  std::printf("  another host's valid log-in      %8.1f ms median alone, %.1f ms during  (ratio %.2f)\n",
              login_alone.median / 1000, login_busy.median / 1000,
              login_busy.median / login_alone.median);
}

void save_cost(const std::string& dir) {
  Catalogue cat;
  for (int k = 0; k < 100; ++k) {
    const std::string top = "top" + std::to_string(k);
    cat.root->create_subdir(top, 0, 1);
    directory* d = cat.root->get_subdir(top, 0);
    for (int j = 0; j < 99; ++j) d->create_subdir("dir" + std::to_string(j), 0, 1);
  }
  // Many rounds (a multiple of three, so each write comes first, second
  // and third as often): each is a few fsyncs, whose time a shared disk
  // spreads widely.
  constexpr int kRounds = 99;
  const bench::SaveSides sides = bench::measure_save(cat, dir, kRounds);
  std::printf("save of 10,000 directories (%zu bytes), median of %d\n", sides.bytes, kRounds);
  std::printf("  formatting alone                 %8.1f us\n", sides.format * 1000);
  std::printf("  plain write + fsync              %8.1f us\n", sides.plain * 1000);
  std::printf("  atomic write alone               %8.1f us\n", sides.atomic * 1000);
  // Against the atomic write of the same bytes: what formatting and the
  // queue add to the write that the durability rules ask for anyway.
  const double ratio = sides.save / sides.atomic;
  std::printf("  whole save, atomic               %8.1f us  (ratio to the atomic write %.2f; goal at most 1.2: %s)\n",
              sides.save * 1000, ratio, ratio <= 1.2 ? "met" : "NOT met");
}

}  // namespace

int main() {
  bed::raise_file_limit(4000);  // the flood's connections, here and in the server
  bed::NameServer names;
  bed::KoruServer server(names);
  const auto hash = passwd::make_hash("a password of some length");
  bench::TwoHosts hosts;
  if (!bench::start_on_two_hosts(server, *hash, hosts)) return 1;
  user_interface_var& ui = hosts.ui;
  user_interface_var& other = hosts.other;
  session_context root = ui->register_user("root", "");
  ui->create_dir(root, "/big");
  CORBA::String_var p = ui->change_dir(root, "/big");
  for (int k = 0; k < 1000; ++k) ui->create_dir(root, ("e" + std::to_string(k)).c_str());

  round_trips(ui, root);
  login_burst(server, ui, root);
  guess_floods(server, ui, root);
  // Before the connection flood, whose thousands of connections the server
  // is still closing for a while after it.
  password_flood(server, ui, root, other, Config().login_refusal_rate);
  connection_flood(ui, root, other, hosts.at, 20);
  save_cost(bed::make_temp_dir("koru_bench_save"));
  server.stop();
  return 0;
}
