// catalogue_under_save_bench.cpp -- koru_server holding 100,000 movies,
// measured side by side in one run: another client's reads
// (get_current_path, the listing of a directory of ten entries, at a
// steady pace) with no
// save running, and while one client changes the catalogue as fast as it is
// answered; and that client's wait for each change against one save of the
// same catalogue (formatted and written atomically, in this process, on the
// same file system as the server's home).
#include "broker.h"
#include "hundred_thousand_movies.h"
#include "koru_server.h"
#include "save_sides.h"
#include "uinterf.hh"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> v, int p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(p) / 100)];
}

struct Reads {
  std::vector<double> path, listing;  // milliseconds
};

// Reads by turns at a steady pace, as a user's client makes them: one pair
// each kPace, at least `least` pairs and on while go_on says so. Each is
// timed from the moment it was due, so that a read held up by the one
// before it counts the whole wait (a stalled server shows in every read due
// meanwhile, not in one).
constexpr auto kPace = std::chrono::milliseconds(2);
Reads read_while(user_interface_ptr ui, session_context s, std::size_t least,
                 const std::function<bool()>& go_on) {
  Reads r;
  Clock::time_point due = Clock::now();
  while (r.path.size() < least || go_on()) {
    std::this_thread::sleep_until(due);
    CORBA::String_var p = ui->get_current_path(s);
    r.path.push_back(millis_since(due));
    due += kPace / 2;
    std::this_thread::sleep_until(due);
    dir_contents_var c = ui->list_contents(s);
    r.listing.push_back(millis_since(due));
    due += kPace / 2;
  }
  return r;
}

void print_reads(const char* what, const std::vector<double>& quiet, const std::vector<double>& busy) {
  const double q = percentile(quiet, 99), b = percentile(busy, 99);
  std::printf("  %-18s p99 %7.3f ms quiet, %7.3f ms beside the changes  (%zu / %zu calls; "
              "difference %.3f ms, goal at most 2: %s)\n",
              what, q, b, quiet.size(), busy.size(), b - q, b - q <= 2.0 ? "met" : "NOT met");
}

}  // namespace

int main() {
  Catalogue cat;
  bench::fill(cat);
  cat.root->create_subdir("small", 0, 1);
  directory* small = cat.root->get_subdir("small", 0);
  for (int k = 0; k < 10; ++k) small->create_subdir("entry" + std::to_string(k), 0, 1);

  bed::NameServer names;
  bed::KoruServer server(names);
  bed::write_file(server.path("user_data_file"), "root:qJ:0:/\n");
  bed::write_file(server.path("filegate_save.conf"), format_state(cat));
  if (!server.start()) {
    std::fprintf(stderr, "koru_server did not start\n%s", server.process().out().c_str());
    return 1;
  }
  CORBA::Object_var obj = server.object();
  user_interface_var ui = user_interface::_narrow(obj.in());
  // Each client its own connection.
  CORBA::Object_var obj2 = server.object();
  user_interface_var changer = user_interface::_narrow(obj2.in());
  session_context reader = ui->register_user("root", "");
  session_context writer = changer->register_user("root", "");
  CORBA::String_var at = ui->change_dir(reader, "/small");
  read_while(ui, reader, 200, [] { return false; });  // warm up

  const Reads quiet = read_while(ui, reader, 2500, [] { return false; });

  // One save of the same catalogue, on the file system of the server's home.
  const bench::SaveSides one = bench::measure_save(cat, bed::make_temp_dir("koru_bench_one"), 5);

  std::atomic<bool> stop{false};
  std::vector<double> changes;
  std::thread changes_thread([&] {
    for (int k = 0; !stop; ++k) {
      const std::string dir = "/small/changed";
      const auto t = Clock::now();
      if (k % 2 == 0)
        changer->create_dir(writer, dir.c_str());
      else
        changer->remove_dir(writer, dir.c_str(), false);
      changes.push_back(millis_since(t));
    }
  });
  const auto began = Clock::now();
  const Reads busy = read_while(ui, reader, 2500, [&] { return millis_since(began) < 10000; });
  stop = true;
  changes_thread.join();

  std::printf("koru_server with 100,000 movies (a save of %zu bytes)\n", one.bytes);
  std::printf("reads of another client, with no save running and beside a client's changes\n");
  print_reads("get_current_path", quiet.path, busy.path);
  print_reads("list_contents (10)", quiet.listing, busy.listing);
  std::sort(changes.begin(), changes.end());
  const double median = changes[changes.size() / 2];
  const double ratio = median / one.save;
  std::printf("a change's own wait, as fast as answered (%zu changes)\n", changes.size());
  std::printf("  one save (format, atomic write)   %8.1f ms (median of 5)\n", one.save);
  std::printf("  change answered                   %8.1f ms median, %.1f ms p99  "
              "(ratio to one save %.2f; goal at most 2: %s)\n",
              median, percentile(changes, 99), ratio, ratio <= 2.0 ? "met" : "NOT met");
  server.stop();
  return 0;
}
