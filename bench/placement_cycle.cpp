// placement_cycle.cpp -- one scheduler cycle's placements in process: 1,000
// requests over 10 video servers, with the pass's one sort per server at
// 1,000 and 10,000 copies each and the selection-sort walk at 1,000, in
// three cases (nothing fits, everything fits, half must evict). Times are
// the thread's processor time, so that other work on the machine does not
// count.
#include "literal_placement.h"
#include "placement.h"
#include "placement_world.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace bench;

void row(const char* what, int copies, const Result& r) {
  std::printf("  %-20s %6d copies/server %11.3f ms (setup %8.3f ms)  placed %4ld  evicted %4ld\n",
              what, copies, r.seconds * 1000, r.setup * 1000, r.placed, r.evicted);
}

}  // namespace

int main() {
  const char* env = std::getenv("PLACEMENT_BENCH_REQUESTS");
  const int requests = env ? std::atoi(env) : 1000;
  std::printf("One placement cycle: %d requests x %d video servers\n", requests, kServers);
  for (Case c : {Case::nothing_fits, Case::all_fits, Case::half_evicts}) {
    std::printf("%s\n", name_of(c));
    const Result small = cycle<sched::PlacementPass>(c, 1000, requests);
    const Result large = cycle<sched::PlacementPass>(c, 10000, requests);
    const char* skip = std::getenv("PLACEMENT_BENCH_NO_WALK");
    const Result walk = skip && *skip ? Result{} : cycle<literal::Pass>(c, 1000, requests);
    row("one sort per pass", 1000, small);
    row("one sort per pass", 10000, large);
    row("selection-sort walk", 1000, walk);
    std::printf("  at 1000 copies: %.0fx faster, same choices: %s\n", walk.seconds / small.seconds,
                small.trace == walk.trace ? "yes" : "NO");
  }
  return 0;
}
