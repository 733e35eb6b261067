// copy_throughput_bench.cpp -- one archive -> video server copy of N MiB
// (COPY_BENCH_MIB, default 1024) through koru_server (from copy_file to the
// record being complete) beside the same transfer driven directly through
// the two gateways by tools/copy_movie. Alternating rounds, one run,
// loopback only.
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "koru_server.h"
#include "uinterf.hh"
#include "vaultgate.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A save file with both servers and one movie whose archive copy is f.
std::string catalogue(long long bytes) {
  const long long high = bytes >> 32;
  const long long low = static_cast<int>(static_cast<unsigned>(bytes & 0xffffffffLL));
  const std::string mb = std::to_string(bytes / 1048576);
  return "vfs server configuration file\n{ registered VFS\n\tV1\n\tfilegate\n\t1000000\n\t1000000\n\n}\n"
         "{ registered AS\n\tA1\n\tvault\n\n}\n{ root directory\n\troot\n\t0\n\t1\n"
         "\t{ directories\n\t}\n\t{ movies\n\t\tbig\n\t\t0\n\t\t1\n\t\t0\n\t\t0\n"
         "\t\t\tbig\n\t\t\tMPEG1\n\t\t\tbench\n\t\t\t{ bitstreams\n\t\t\t\tmain\n\t\t\t\t1\n"
         "\t\t\t\t1500000\n\t\t\t\tnone\n\t\t\t\t0\n\t\t\t\t" +
         std::to_string(high) + "  " + std::to_string(low) +
         "\n\t\t\t\t127.0.0.1\n\t\t\t\t0\n\n\t\t\t}\n\t\t{ registration_list\n\t\t}\n"
         "\t\t{ file_list\n\t\t}\n\t\t{ archive_list\n\t\t\tbig\n\t\t\t" + mb +
         "\n\t\t\t0\n\t\t\t0\n\t\t\t0\n\t\t\t-1\n\t\t\t0\n\t\t\tA1\n\n\t\t}\n\n\t}\n}\n"
         "end of vfs server configuration file\n";
}

long long size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const char* env = std::getenv("COPY_BENCH_MIB");
  const long long mib = env ? std::atoll(env) : 1024;
  const int rounds = 4;
  const long long bytes = mib * 1048576;
  bed::orb();
  bed::NameServer names;
  bed::FtpArchive archive;
  {
    // The file, written once in 1 MiB blocks.
    std::ofstream out(archive.root() + "/big", std::ios::binary);
    const std::string block = bed::random_bytes(1048576, 3);
    for (long long k = 0; k < mib; ++k)
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  bed::Vaultgate vault(names, bed::Vaultgate::server_of(archive), "vault");
  bed::ContentManager cm;
  bed::Filegate video(names);
  // COPY_BENCH_HOME: koru_server's directory (tmpfs takes the save's fsync
  // out of the measure).
  const char* home = std::getenv("COPY_BENCH_HOME");
  bed::KoruServer server(names, home ? home : "");
  bed::write_file(server.path("user_data_file"), "root:qJ:0:/\n");
  bed::write_file(server.path("filegate_save.conf"), catalogue(bytes));
  if (!server.start()) {
    std::fprintf(stderr, "koru_server did not start\n");
    return 1;
  }
  CORBA::Object_var obj = server.object();
  user_interface_var ui = user_interface::_narrow(obj.in());
  session_context root = ui->register_user("root", "");

  std::vector<double> through_server, direct;
  for (int round = 0; round < rounds; ++round) {
    // Alternate which side goes first, so that neither always follows the
    // other's deletion of a whole title.
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (round % 2 == 0)) {
        // Through koru_server: copy_file, then poll its record until complete.
        auto t0 = Clock::now();
        try {
          ui->copy_file(root, "/big", "A1", "V1");
        } catch (const file_operation_failed& e) {
          std::fprintf(stderr, "copy_file refused: %s\n", e.reason.in());
          return 1;
        }
        bool done = bed::eventually(
            [&] {
              VFSdata_var v = ui->get_VFS_info(root, "V1");
              return v->files.length() == 1 && v->files[0].file_stat == 0;
            },
            std::chrono::minutes(10));
        through_server.push_back(seconds(Clock::now() - t0));
        if (!done || size_of(cm.title_path("big")) != bytes)
          std::fprintf(stderr, "copy through koru_server failed\n");
        ui->remove_file_from(root, "/big", "V1");
      } else {
        // Directly through the gateways.
        const auto t0 = Clock::now();
        bed::Process tool({bed::binary_dir() + "/tools/copy_movie/copy_movie", names.ior_file(),
                           "vault", "filegate", "big"});
        const int rc = tool.wait(std::chrono::minutes(10));
        direct.push_back(seconds(Clock::now() - t0));
        if (rc != 0 || size_of(cm.title_path("big")) != bytes)
          std::fprintf(stderr, "direct copy failed\n");
        std::remove(cm.title_path("big").c_str());
      }
    }
    std::printf("  round %d: through koru_server %.2f s, direct %.2f s\n", round + 1,
                through_server.back(), direct.back());
  }
  const double s = median(through_server), d = median(direct);
  std::printf("archive -> video server, %lld MiB, median of %d rounds\n", mib, rounds);
  std::printf("  through koru_server (copy_file to complete record): %7.2f s  %7.1f MiB/s\n", s, mib / s);
  std::printf("  directly through the gateways (copy_movie):         %7.2f s  %7.1f MiB/s\n", d, mib / d);
  std::printf("  ratio koru_server / direct throughput: %.3f (goal >= 0.95)\n", d / s);
  server.stop();
  return 0;
}
