// copy_throughput_bench.cpp -- one archive -> video server copy of N MiB
// (COPY_BENCH_MIB, default 1024) through koru_server (from copy_file to the
// record being complete) beside the same transfer driven directly through
// the two gateways by tools/copy_movie. Alternating rounds (COPY_BENCH_ROUNDS,
// default 8), one run, loopback only; see copy_bed.h for the setting.
#include "copy_bed.h"

#include "AS_proxy.hh"
#include "VFS_proxy.hh"
#include "journal_file.h"

#include <unistd.h>

using namespace copy_bed;

namespace {

// What the size check adds to one copy: the source's file status on the
// archive at the start and the new title's status on the video server at
// the end, each on a client the copy already holds. Seconds, median of 20.
double size_check(Bed& b) {
  CORBA::Object_var a_obj = b.vault.entry();
  CORBA::Object_var v_obj = b.video.entry();
  AS_proxy_var archive = AS_proxy::_narrow(a_obj.in());
  VFS_proxy_var video = VFS_proxy::_narrow(v_obj.in());
  AS_proxy_client_var a = archive->create_client();
  VFS_proxy_client_var v = video->create_client();
  std::vector<double> each;
  for (int k = 0; k < 20; ++k) {
    const auto t0 = Clock::now();
    file_status_var st = a->get_file_status("big");
    vfs_CMTitleStatOut_var title;
    v->cmTitleStat("big", title.out());
    each.push_back(seconds(Clock::now() - t0));
    if (st->Size != b.bytes) std::fprintf(stderr, "the archive tells another size\n");
  }
  archive->close_client(a.in());
  video->close_client(v.in());
  return median(each);
}

// What the journal adds to one copy (koru_server's copies above ran with
// it): the target noted and synced before the transfer, its end written
// with the save after it, in the directory koru_server keeps its files in.
// Seconds, median of 20.
double journal_cost(Bed& b) {
  const std::string path = b.server.home() + "/bench.journal";
  std::vector<double> each;
  {
    JournalFile journal(path);
    for (std::uint64_t id = 1; id <= 20; ++id) {
      const auto t0 = Clock::now();
      journal.begun(Work{id, WorkKind::write, ServerKind::video, "V1", "big"});
      journal.sync();
      journal.ended(id);
      journal.sync();
      each.push_back(seconds(Clock::now() - t0));
    }
  }
  ::unlink(path.c_str());
  return median(each);
}

// copy_file, then its record polled until complete; negative on failure.
double through_server(Bed& b) {
  const auto t0 = Clock::now();
  try {
    b.ui->copy_file(b.root, "/big", "A1", "V1");
  } catch (const file_operation_failed& e) {
    std::fprintf(stderr, "copy_file refused: %s\n", e.reason.in());
    return -1;
  }
  const bool done = poll([&] { return b.video_status() == 0; });
  const double s = seconds(Clock::now() - t0);
  const bool whole = b.title_whole();
  b.ui->remove_file_from(b.root, "/big", "V1");
  return done && whole ? s : -s;
}

}  // namespace

int run() {
  const int rounds = static_cast<int>(setting("COPY_BENCH_ROUNDS", 8));
  bed::orb();
  Bed b;
  std::printf("archive -> video server, %lld MiB, data in %s, koru_server in %s\n", b.mib,
              b.data.base.c_str(), b.server.home().c_str());
  std::vector<double> server, direct, start;
  bool failed = false;
  for (int round = 0; round < rounds; ++round) {
    // Alternate which side goes first.
    for (int side = 0; side < 2; ++side) {
      b.settle();
      if ((side == 0) == (round % 2 == 0))
        server.push_back(through_server(b));
      else
        direct.push_back(b.direct_copy());
    }
    start.push_back(b.tool_start());
    std::printf("  round %d: through koru_server %.3f s, direct %.3f s\n", round + 1,
                server.back(), direct.back());
    failed = failed || server.back() < 0 || direct.back() < 0;
  }
  // A title to ask about, as the check finds it after a copy.
  b.direct_copy();
  const double check = size_check(b);
  const double journal = journal_cost(b);
  b.settle();
  if (failed) {
    std::fprintf(stderr, "a copy failed (negative times above)\n");
    return 1;
  }
  const double s = median(server), d = median(direct), t = median(start);
  std::printf("median of %d rounds, both sides polled every %lld ms\n", rounds,
              static_cast<long long>(kStep.count()));
  std::printf("  through koru_server (copy_file to complete record): %7.3f s  %7.1f MiB/s\n", s,
              b.mib / s);
  std::printf("  directly through the gateways (copy_movie):         %7.3f s  %7.1f MiB/s\n", d,
              b.mib / d);
  std::printf("  of which copy_movie's own start and exit:           %7.3f s\n", t);
  std::printf("  ratio koru_server / direct throughput: %.3f (goal >= 0.95)\n", d / s);
  std::printf("  ratio against the direct copy less its start:       %.3f\n", (d - t) / s);
  // Each round's two copies ran back to back: their ratio is less swayed by
  // the load of the machine drifting over the run.
  std::vector<double> paired;
  for (size_t k = 0; k < server.size(); ++k) paired.push_back(direct[k] / server[k]);
  std::printf("  median of the rounds' own ratios:                   %.3f\n", median(paired));
  std::printf("  the size check's two questions (archive file status, title status):"
              " %.1f ms per copy, %.2f%% of the copy\n",
              check * 1000, 100 * check / s);
  std::printf("  the journal's two lines (the target, synced before the transfer; its end):"
              " %.2f ms per copy, %.3f%% of the copy\n",
              journal * 1000, 100 * journal / s);
  std::printf("  fastest rounds: through koru_server %.3f s, direct %.3f s\n",
              *std::min_element(server.begin(), server.end()),
              *std::min_element(direct.begin(), direct.end()));
  return 0;
}

int main() { return copy_bed::main_of(run); }
