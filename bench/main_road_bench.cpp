// main_road_bench.cpp -- the main road's cost: from request_movie (play
// time a few seconds ahead, so the lock is due as soon as a copy exists)
// until the movie's copy on the video server is complete and locked, beside
// the same copy alone driven directly through the gateways by
// tools/copy_movie. koru_server runs its loops every second. Alternating
// rounds (MAIN_ROAD_ROUNDS, default 6), one run, loopback only; the copy's
// size and place as in copy_bed.h.
#include "copy_bed.h"
#include "udp_listener.h"  // local(): the calendar fields a client sends

#include <ctime>

using namespace copy_bed;

namespace {

constexpr short kUploading = 2, kLocked = 4;

// One request's road, in seconds from the call: placed (its copy listed on
// the video server, the download started), copied (the copy complete),
// locked (the lock bit first seen), ready (complete and locked).
struct Road {
  double placed = -1, copied = -1, locked = -1, ready = -1;
  bool ok = false;
};

Road request_road(Bed& b, int ahead) {
  Road r;
  const auto t0 = Clock::now();
  const CORBA::Long id = b.ui->request_movie(b.root, "/big", local(std::time(nullptr) + ahead));
  auto at = [&] { return seconds(Clock::now() - t0); };
  r.ok = poll([&] {
    const int s = b.video_status();
    if (s < 0) return false;
    const double now = at();
    if (r.placed < 0) r.placed = now;
    if (r.copied < 0 && !(s & kUploading)) r.copied = now;
    if (r.locked < 0 && (s & kLocked)) r.locked = now;
    return s == kLocked;
  });
  r.ready = at();
  r.ok = r.ok && b.title_whole();
  // Back to the start: no request, no lock, no copy on the video server.
  b.ui->cancel_request(b.root, id);
  try {
    b.ui->unlock_movie_on(b.root, "/big", "V1");
  } catch (const cant_unlock&) {
  }
  b.ui->remove_file_from(b.root, "/big", "V1");
  poll([&] { return b.video_status() < 0; });
  return r;
}

}  // namespace

int run() {
  const int rounds = static_cast<int>(setting("MAIN_ROAD_ROUNDS", 6));
  const int ahead = static_cast<int>(setting("MAIN_ROAD_AHEAD", 5));  // seconds to the play time
  bed::orb();
  // lock_interval above the play time's distance: the lock is due at once.
  Bed b({"KORU_LOOP_PERIOD=1"}, "lock_interval 300\nrequest_timeout 600\n");
  std::printf("main road: request_movie to a complete, locked copy on the video server\n");
  std::printf("  %lld MiB, play time %d s ahead, scheduler every 1 s, data in %s\n", b.mib, ahead,
              b.data.base.c_str());
  std::vector<double> road, direct, placed, copy, after, start;
  int locked_during = 0;
  bool failed = false;
  for (int round = 0; round < rounds; ++round) {
    Road r;
    for (int side = 0; side < 2; ++side) {
      b.settle();
      if ((side == 0) == (round % 2 == 0))
        r = request_road(b, ahead);
      else
        direct.push_back(b.direct_copy());
    }
    start.push_back(b.tool_start());
    road.push_back(r.ready);
    placed.push_back(r.placed);
    copy.push_back(r.copied - r.placed);
    after.push_back(r.ready - r.copied);
    if (r.locked < r.copied) ++locked_during;
    failed = failed || !r.ok || direct.back() < 0;
    std::printf(
        "  round %d: road %.3f s (placed %.3f, copied %.3f later, locked %+.3f from the copy's "
        "end), direct %.3f s\n",
        round + 1, r.ready, r.placed, r.copied - r.placed, r.locked - r.copied, direct.back());
  }
  b.settle();
  if (failed) {
    std::fprintf(stderr, "a round failed (negative direct times, or no whole locked copy)\n");
    return 1;
  }
  const double m = median(road), d = median(direct);
  std::printf("median of %d rounds, both sides polled every %lld ms\n", rounds,
              static_cast<long long>(kStep.count()));
  std::printf("  request_movie to locked copy:  %7.3f s\n", m);
  std::printf("  the copy alone (copy_movie):   %7.3f s (its own start and exit %.3f s)\n", d,
              median(start));
  std::printf("  overhead %.3f s, ratio %.2f\n", m - d, m / d);
  std::printf("  made of: waiting for the scheduler to place and start the download %.3f s,\n"
              "           the copy through koru_server %.3f s (%+.3f s against copy_movie),\n"
              "           the lock after the copy's end %.3f s; the lock came during the copy in "
              "%d of %d rounds\n",
              median(placed), median(copy), median(copy) - d, median(after), locked_during,
              rounds);
  return 0;
}

int main() { return copy_bed::main_of(run); }
