// koru_server_bench.cpp -- koru_server measured side by side in one run:
// get_current_path and list_contents of a 1,000-entry directory against a
// bare round trip to the same process; another client's latency during a
// burst of log-ins and during a flood of guessed session numbers; and a save
// of 10,000 directories against one plain write and fsync of the same bytes.
#include "koru_server.h"
#include "passwd.h"
#include "save_sides.h"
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

// A stranger's guesses: numbers no one was given, sent as fast as they are
// answered, first by threads on connections of their own, then by a
// process whose threads share two connections (those beyond the waiting
// room are turned away at once). A logged-in client's calls must keep
// their speed meanwhile.
void guess_floods(bed::KoruServer& server, user_interface_ptr ui, session_context s) {
  const auto pwd = [&] { CORBA::String_var x = ui->get_current_path(s); };
  const Stats quiet = measure(2000, pwd);
  {
    std::atomic<bool> stop{false};
    std::atomic<long> refused{0}, turned_away{0};
    std::vector<std::thread> flood;
    for (int k = 0; k < 24; ++k)
      flood.emplace_back([&, k] {
        CORBA::Object_var obj = server.object();
        user_interface_var mine = user_interface::_narrow(obj.in());
        session_context guess;
        guess.session_id = 1000 + k;
        while (!stop) {
          try {
            CORBA::String_var x = mine->get_current_path(guess);
          } catch (const dir_operation_failed&) {
            ++refused;
          } catch (const CORBA::TRANSIENT&) {
            ++turned_away;
          }
          guess.session_id += 24;
        }
      });
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Stats busy = measure_for(std::chrono::seconds(3), pwd);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long answered = refused.load(), away = turned_away.load();
    stop = true;
    for (auto& t : flood) t.join();
    print_flood("24 threads' guesses, a connection each", quiet, busy, answered, away, seconds);
  }
  CORBA::Object_var obj = server.object();
  CORBA::String_var ior = bed::orb()->object_to_string(obj.in());
  // On its command line: this process's environment asks for a connection
  // a call, and the environment comes first.
  bed::Process guesser({bed::binary_dir() + "/bench/session_guesser", ior.in(), "32", "4",
                        "-ORBoneCallPerConnection", "0", "-ORBmaxGIOPConnectionPerServer", "2"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Stats busy = measure_for(std::chrono::seconds(3), pwd);
  guesser.wait(std::chrono::seconds(30));
  long refused = 0, away = 0;
  double seconds = 0;
  std::sscanf(guesser.out().c_str(), "refused %ld turned_away %ld in %lf", &refused, &away,
              &seconds);
  print_flood("a process's 32 threads' guesses on 2 connections", quiet, busy, refused, away,
              seconds);
}

void save_cost(const std::string& dir) {
  Catalogue cat;
  for (int k = 0; k < 100; ++k) {
    const std::string top = "top" + std::to_string(k);
    cat.root->create_subdir(top, 0, 1);
    directory* d = cat.root->get_subdir(top, 0);
    for (int j = 0; j < 99; ++j) d->create_subdir("dir" + std::to_string(j), 0, 1);
  }
  const bench::SaveSides sides = bench::measure_save(cat, dir, 9);
  std::printf("save of 10,000 directories (%zu bytes), median of 9\n", sides.bytes);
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
  bed::NameServer names;
  bed::KoruServer server(names);
  const auto hash = passwd::make_hash("a password of some length");
  bed::write_file(server.path("user_data_file"), "root:qJ:0:/\nbench:" + *hash + ":7:/\n");
  if (!server.start()) {
    std::fprintf(stderr, "koru_server did not start\n");
    return 1;
  }
  CORBA::Object_var obj = server.object();
  user_interface_var ui = user_interface::_narrow(obj.in());
  session_context root = ui->register_user("root", "");
  ui->create_dir(root, "/big");
  CORBA::String_var p = ui->change_dir(root, "/big");
  for (int k = 0; k < 1000; ++k) ui->create_dir(root, ("e" + std::to_string(k)).c_str());

  round_trips(ui, root);
  login_burst(server, ui, root);
  guess_floods(server, ui, root);
  save_cost(bed::make_temp_dir("koru_bench_save"));
  server.stop();
  return 0;
}
