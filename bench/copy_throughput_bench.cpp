// copy_throughput_bench.cpp -- one archive -> video server copy of N MiB
// (COPY_BENCH_MIB, default 1024) through koru_server (from copy_file to the
// record being complete) beside the same transfer driven directly through
// the two gateways by tools/copy_movie; then rounds both ways between the
// video server and each kind of archive (the emulator, vsftpd); a direct
// copy into an archive first asks it whether it holds the name, as
// koru_server's copy does, and that question's own cost is printed. Alternating
// rounds (COPY_BENCH_ROUNDS, default 8), one run, loopback only; see
// copy_bed.h for the setting.
#include "copy_bed.h"

#include "AS_proxy.hh"
#include "VFS_proxy.hh"
#include "journal_file.h"
#include "lock_manager_i.h"
#include "requests.h"

#include <unistd.h>

#include <functional>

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

// What the question before a copy writes costs: whether the target holds
// the copy's name, asked on a client the copy already holds, answered "no
// such file" by the archive and "no such title" by the video server.
// Milliseconds each, median of 20.
std::pair<double, double> name_check(Bed& b, bed::Vaultgate& gate) {
  CORBA::Object_var a_obj = gate.entry();
  CORBA::Object_var v_obj = b.video.entry();
  AS_proxy_var archive = AS_proxy::_narrow(a_obj.in());
  VFS_proxy_var video = VFS_proxy::_narrow(v_obj.in());
  AS_proxy_client_var a = archive->create_client();
  VFS_proxy_client_var v = video->create_client();
  std::vector<double> on_archive, on_video;
  for (int k = 0; k < 20; ++k) {
    auto t0 = Clock::now();
    try {
      file_status_var st = a->get_file_status("nothing_here");
      std::fprintf(stderr, "the archive holds nothing_here\n");
    } catch (const AS_proxy::AS_proxy_exception& e) {
      if (e.code != -10) std::fprintf(stderr, "the archive answers %d\n", e.code);
    }
    on_archive.push_back(seconds(Clock::now() - t0) * 1000);
    t0 = Clock::now();
    try {
      vfs_CMTitleStatOut_var title;
      v->cmTitleStat("nothing_here", title.out());
      std::fprintf(stderr, "the video server holds nothing_here\n");
    } catch (const VFS_proxy::VFS_proxy_exception& e) {
      if (e.code != vfs_CMSTATUS_BAD_TITLE_NAME) std::fprintf(stderr, "the video server answers otherwise\n");
    }
    on_video.push_back(seconds(Clock::now() - t0) * 1000);
  }
  archive->close_client(a.in());
  video->close_client(v.in());
  return {median(on_archive), median(on_video)};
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
      journal.begun(Work{id, WorkKind::write, ServerKind::video, "V1", "big", "filegate"});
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
  const auto [name_on_archive, name_on_video] = name_check(b, b.vault);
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
  std::printf("  the name check's one question (does the target hold the copy's name):"
              " %.1f ms on the archive, %.1f ms on the video server, %.2f%% of the copy\n",
              name_on_archive, name_on_video, 100 * name_on_video / 1000 / s);
  std::printf("  the journal's two lines (the target, synced before the transfer; its end):"
              " %.2f ms per copy, %.3f%% of the copy\n",
              journal * 1000, 100 * journal / s);
  std::printf("  fastest rounds: through koru_server %.3f s, direct %.3f s\n",
              *std::min_element(server.begin(), server.end()),
              *std::min_element(direct.begin(), direct.end()));
  std::printf("goal: koru_server / the gateways alone at least 0.95: %.3f, %s\n", d / s,
              d / s >= 0.95 ? "met" : "NOT met");
  return 0;
}

namespace {

// One archive of the rounds both ways: its name in koru_server, its
// gateway's, the directory it serves.
struct Archive {
  const char* label;
  const char* name;
  const char* gateway;
  std::string dir;
};

// The name koru_server gave the copy of vbig on the archive (vbig, or
// vbig_0 ... while an earlier one's deletion is pending), and its status;
// -1 while there is none.
int archive_copy(Bed& b, const Archive& a, std::string& file) {
  ASdata_var d = b.ui->get_AS_info(b.root, a.name);
  for (CORBA::ULong i = 0; i < d->files.length(); ++i) {
    const std::string name = d->files[i].file_name.in();
    if (name.rfind("vbig", 0) == 0) {
      file = name;
      return d->files[i].file_stat;
    }
  }
  return -1;
}

// copy_file of /vbig from V1 into the archive, its record polled until
// complete; then removed, and its file waited for gone. Negative on failure.
double into_archive_through_server(Bed& b, const Archive& a) {
  const auto t0 = Clock::now();
  try {
    b.ui->copy_file(b.root, "/vbig", "V1", a.name);
  } catch (const file_operation_failed& e) {
    std::fprintf(stderr, "copy_file refused: %s\n", e.reason.in());
    return -1;
  }
  std::string file;
  const bool done = poll([&] { return archive_copy(b, a, file) == 0; });
  const double s = seconds(Clock::now() - t0);
  const bool whole = done && size_of(a.dir + "/" + file) == b.bytes;
  b.ui->remove_file_from(b.root, ("/" + file).c_str(), a.name);
  poll([&] { return size_of(a.dir + "/" + file) < 0; });
  return done && whole ? s : -s;
}

// The same transfer through the two gateways alone, from this process, with
// the steps koru_server's copy takes: a client of each, the title opened
// for reading, its address, the archive's store from it, the wait on a
// latch, the title closed, and, as copy_movie asks the new title's status,
// the new file's status; both clients given back. Before the store, as
// koru_server's copy does, the archive is asked whether it holds the name
// (it must answer "no such file"); that question's seconds go to question.
double into_archive_directly(Bed& b, bed::Vaultgate& gate, const Archive& a, double& question) {
  const auto t0 = Clock::now();
  CORBA::Object_var a_obj = gate.entry();
  CORBA::Object_var v_obj = b.video.entry();
  AS_proxy_var archive = AS_proxy::_narrow(a_obj.in());
  VFS_proxy_var video = VFS_proxy::_narrow(v_obj.in());
  AS_proxy_client_var target = archive->create_client();
  VFS_proxy_client_var source = video->create_client();
  const auto asked = Clock::now();
  bool free = false;
  try {
    file_status_var held = target->get_file_status("vbig");
  } catch (const AS_proxy::AS_proxy_exception& e) {
    free = e.code == -10;
  }
  question = seconds(Clock::now() - asked);
  vfs_CMOpenOut opened;
  source->cmOpen(gw::open_request("vbig"), opened);
  CORBA::String_var address = source->getVFSIPAddress();
  lock_manager_var lm = create_lm();
  target->store_file(lm.in(), "vbig", address.in(), static_cast<CORBA::UShort>(opened.port));
  const lock_manager_status status = lm->wait();
  source->cmClose(opened.handle);
  file_status_var stored = target->get_file_status("vbig");
  archive->close_client(target.in());
  video->close_client(source.in());
  const double s = seconds(Clock::now() - t0);
  const bool whole = size_of(a.dir + "/vbig") == b.bytes && stored->Size == b.bytes;
  std::remove((a.dir + "/vbig").c_str());
  return status == lm_success && whole && free ? s : -s;
}

// copy_file of /big from the archive onto V1, as through_server does.
double from_archive_through_server(Bed& b, const Archive& a) {
  const auto t0 = Clock::now();
  try {
    b.ui->copy_file(b.root, "/big", a.name, "V1");
  } catch (const file_operation_failed& e) {
    std::fprintf(stderr, "copy_file refused: %s\n", e.reason.in());
    return -1;
  }
  const bool done = poll([&] { return b.video_file_status("big") == 0; });
  const double s = seconds(Clock::now() - t0);
  const bool whole = b.title_whole();
  b.ui->remove_file_from(b.root, "/big", "V1");
  return done && whole ? s : -s;
}

// Both ways between V1 and each kind of archive: the emulator, whose
// listing has the archive's fixed columns, and vsftpd, whose sizes come
// from SIZE. Each through koru_server beside the gateways alone, in
// alternating order, in rounds of their own.
int both_ways() {
  const int rounds = static_cast<int>(setting("COPY_BENCH_ROUNDS", 8));
  Bed b({}, "", true);
  const Archive archives[] = {{"emulator", "A1", "vault", b.archive.root()},
                              {"vsftpd", "A2", "vsvault", b.standard->root()}};
  bed::Vaultgate* gates[] = {&b.vault, b.standard_vault.get()};
  std::printf("both ways between the video server and each archive, %lld MiB, %d rounds\n",
              b.mib, rounds);
  bool failed = false;
  for (int k = 0; k < 2; ++k) {
    const Archive& a = archives[k];
    std::vector<double> questions;  // the direct copies' name questions
    struct Way {
      const char* label;
      std::function<double()> server, direct;
    } ways[] = {
        {"archive -> video", [&] { return from_archive_through_server(b, a); },
         [&] { return b.direct_copy(a.gateway); }},
        {"video -> archive", [&] { return into_archive_through_server(b, a); },
         [&] {
           double q = 0;
           const double s = into_archive_directly(b, *gates[k], a, q);
           questions.push_back(q);
           return s;
         }},
    };
    for (const Way& w : ways) {
      std::vector<double> server, direct;
      for (int round = 0; round < rounds; ++round)
        for (int side = 0; side < 2; ++side) {
          b.settle();
          if ((side == 0) == (round % 2 == 0))
            server.push_back(w.server());
          else
            direct.push_back(w.direct());
          failed = failed || (side ? direct : server).back() < 0;
        }
      const double s = median(server), d = median(direct);
      std::vector<double> paired;
      for (size_t r = 0; r < server.size(); ++r) paired.push_back(direct[r] / server[r]);
      std::printf("  %-8s %s: through koru_server %7.3f s, directly %7.3f s (%s):"
                  " ratio %.3f (goal >= 0.95), of the rounds' own ratios %.3f\n",
                  a.label, w.label, s, d,
                  w.label[0] == 'a' ? "copy_movie, its start included" : "in this process",
                  d / s, median(paired));
      if (w.label[0] == 'v') {
        // The question is one session of its own on the archive: what the
        // direct copy costs without it.
        const double q = median(questions);
        std::printf("  %-8s %s: of the direct copy, the name question %.3f s; the ratio against"
                    " the direct copy without it %.3f\n",
                    a.label, w.label, q, (d - q) / s);
      }
      std::printf("goal: %s %s, koru_server / the gateways alone at least 0.95: %.3f, %s\n",
                  a.label, w.label, d / s, d / s >= 0.95 ? "met" : "NOT met");
    }
  }
  std::printf("  the name check's question on each archive (does it hold the copy's name):");
  for (int k = 0; k < 2; ++k)
    std::printf(" %s %.1f ms%s", archives[k].label, name_check(b, *gates[k]).first,
                k == 0 ? "," : "\n");
  b.settle();
  if (failed) std::fprintf(stderr, "a copy both ways failed (negative times)\n");
  return failed ? 1 : 0;
}

}  // namespace

int main() {
  return copy_bed::main_of(+[] {
    const int one_way = run();
    const int other_ways = both_ways();
    return one_way ? one_way : other_ways;
  });
}
