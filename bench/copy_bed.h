// copy_bed.h -- what the copy benchmarks share: one movie of N MiB
// (COPY_BENCH_MIB, default 1024) on the archive emulator behind vaultgate,
// the content-manager stand-in behind filegate, koru_server with a save file
// that holds both servers and the movie's archive copy; the same copy driven
// directly by tools/copy_movie; one poll step for both sides; the title
// removed and the disks synced between rounds, so every round starts alike.
//
// The movie and the titles live on /dev/shm when it can be written
// (COPY_BENCH_DATA names another directory): the video server's disk is not
// the main server's, so its writeback must not share a journal with the
// save file's fsync. koru_server's directory stays on /tmp (COPY_BENCH_HOME
// names another one).
#pragma once

#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "koru_server.h"
#include "uinterf.hh"
#include "vaultgate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace copy_bed {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A positive whole number from the environment, else fallback.
inline long long setting(const char* name, long long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const long long n = std::strtoll(v, &end, 10);
  return *end || n <= 0 ? fallback : n;
}

inline long long size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Both sides look at their copy this often.
constexpr std::chrono::milliseconds kStep{5};

inline void pause(std::chrono::milliseconds d) {
  struct timespec ts{0, static_cast<long>(d.count()) * 1000000L};
  nanosleep(&ts, nullptr);
}

// Polls done() every kStep until it holds (true) or limit has passed.
template <typename Done>
bool poll(Done done, std::chrono::seconds limit = std::chrono::seconds(600)) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    pause(kStep);
  }
  return true;
}

// One movie of the save file: its name, then its copies of that stored name
// on the video servers and on the archives named.
inline std::string movie_entry(const std::string& name, long long bytes,
                               const std::vector<std::string>& on_video,
                               const std::vector<std::string>& on_archive) {
  const long long high = bytes >> 32;
  const long long low = static_cast<int>(static_cast<unsigned>(bytes & 0xffffffffLL));
  const std::string mb = std::to_string(bytes / 1048576);
  auto copies = [&](const std::vector<std::string>& servers) {
    std::string out;
    for (const std::string& s : servers)
      out += "\t\t\t" + name + "\n\t\t\t" + mb +
             "\n\t\t\t0\n\t\t\t0\n\t\t\t0\n\t\t\t-1\n\t\t\t0\n\t\t\t" + s + "\n\n";
    return out;
  };
  return "\t\t" + name + "\n\t\t0\n\t\t1\n\t\t0\n\t\t0\n"
         "\t\t\t" + name + "\n\t\t\tMPEG1\n\t\t\tbench\n\t\t\t{ bitstreams\n\t\t\t\tmain\n\t\t\t\t1\n"
         "\t\t\t\t1500000\n\t\t\t\tnone\n\t\t\t\t0\n\t\t\t\t" +
         std::to_string(high) + "  " + std::to_string(low) +
         "\n\t\t\t\t127.0.0.1\n\t\t\t\t0\n\n\t\t\t}\n\t\t{ registration_list\n\t\t}\n"
         "\t\t{ file_list\n" + copies(on_video) + "\t\t}\n\t\t{ archive_list\n" +
         copies(on_archive) + "\t\t}\n\n";
}

// A save file with the video server V1 (gateway "filegate"), the archive
// A1 (gateway "vault") and the movie /big whose copy on A1 is "big". With
// both_ways, also the archive A2 (gateway "vsvault", a standard FTP server)
// holding "big" too, and the movie /vbig whose copy on V1 is "vbig".
inline std::string catalogue(long long bytes, bool both_ways = false) {
  std::string movies =
      movie_entry("big", bytes, {}, both_ways ? std::vector<std::string>{"A1", "A2"}
                                              : std::vector<std::string>{"A1"});
  if (both_ways) movies += movie_entry("vbig", bytes, {"V1"}, {});
  return "vfs server configuration file\n{ registered VFS\n\tV1\n\tfilegate\n\t1000000\n\t1000000\n\n}\n"
         "{ registered AS\n\tA1\n\tvault\n\n" +
         std::string(both_ways ? "\tA2\n\tvsvault\n\n" : "") +
         "}\n{ root directory\n\troot\n\t0\n\t1\n"
         "\t{ directories\n\t}\n\t{ movies\n" + movies + "\t}\n}\n"
         "end of vfs server configuration file\n";
}

// Writes the movie's bytes (the same 1 MiB block over and over) to path.
inline void write_movie(const std::string& path, long long mib) {
  std::ofstream out(path, std::ios::binary);
  const std::string block = bed::random_bytes(1048576, 3);
  for (long long k = 0; k < mib; ++k)
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// Sets TMPDIR to the data directory before the servers below make theirs.
struct DataDir {
  std::string base;
  DataDir() {
    if (const char* d = std::getenv("COPY_BENCH_DATA"))
      base = d;
    else
      base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    setenv("TMPDIR", base.c_str(), 1);
  }
};

inline std::string home_dir() {
  if (const char* h = std::getenv("COPY_BENCH_HOME")) return h;
  char pattern[] = "/tmp/koru-bench-home-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

class Bed {
 public:
  // koru_env: further settings of koru_server's environment; conf: its
  // main_server.conf (none when empty); both_ways: vsftpd as a second
  // archive and a movie on the video server too (see catalogue).
  explicit Bed(std::vector<std::string> koru_env = {}, const std::string& conf = "",
               bool both_ways = false)
      : mib(setting("COPY_BENCH_MIB", 1024)),
        bytes(mib * 1048576),
        vault(names, bed::Vaultgate::server_of(archive), "vault"),
        video(names),
        server(names, home_dir()) {
    write_movie(archive.root() + "/big", mib);
    if (both_ways) {
      standard = std::make_unique<bed::Vsftpd>();
      // vsftpd serves a directory of the real tree, where each session starts.
      bed::Vaultgate::Server s = bed::Vaultgate::server_of(*standard);
      s.dir = "";
      standard_vault = std::make_unique<bed::Vaultgate>(names, s, "vsvault");
      write_movie(standard->root() + "/big", mib);  // read only: root's will do
      write_movie(cm.title_path("vbig"), mib);
    }
    bed::write_file(server.path("user_data_file"), "root:qJ:0:/\n");
    bed::write_file(server.path("filegate_save.conf"), catalogue(bytes, both_ways));
    if (!conf.empty()) bed::write_file(server.path("main_server.conf"), conf);
    if (!server.start(std::move(koru_env)))
      throw std::runtime_error("koru_server did not start: " + server.process().out());
    CORBA::Object_var obj = server.object();
    ui = user_interface::_narrow(obj.in());
    root = ui->register_user("root", "");
  }
  ~Bed() {
    server.stop();
    // A GiB each: not left behind in memory.
    std::remove((archive.root() + "/big").c_str());
    std::remove((archive.root() + "/vbig").c_str());
    std::remove(cm.title_path("big").c_str());
    std::remove(cm.title_path("vbig").c_str());
    if (standard) {
      std::remove((standard->root() + "/big").c_str());
      std::remove((standard->root() + "/vbig").c_str());
    }
  }

  // The copy on the archive as get_AS_info reports it: -1 when there is none.
  int archive_status(const std::string& name, const std::string& file) {
    ASdata_var a = ui->get_AS_info(root, name.c_str());
    for (CORBA::ULong i = 0; i < a->files.length(); ++i)
      if (file == a->files[i].file_name.in()) return a->files[i].file_stat;
    return -1;
  }

  // The copy on V1 as get_VFS_info reports it: -1 when there is none.
  int video_status() {
    VFSdata_var v = ui->get_VFS_info(root, "V1");
    return v->files.length() == 1 ? v->files[0].file_stat : -1;
  }
  bool title_whole() const { return size_of(cm.title_path("big")) == bytes; }

  // The status of V1's copy of that name: -1 when there is none.
  int video_file_status(const std::string& file) {
    VFSdata_var v = ui->get_VFS_info(root, "V1");
    for (CORBA::ULong i = 0; i < v->files.length(); ++i)
      if (file == v->files[i].file_name.in()) return v->files[i].file_stat;
    return -1;
  }

  // One run of tools/copy_movie from the archive behind gateway; seconds
  // from its start to its exit seen, negative when it failed.
  double direct_copy(const std::string& gateway = "vault") {
    const auto t0 = Clock::now();
    bed::Process tool({copy_movie(), names.ior_file(), gateway, "filegate", "big"});
    poll([&] { return !tool.running(); });
    const double s = seconds(Clock::now() - t0);
    return tool.wait(std::chrono::milliseconds(0)) == 0 && title_whole() ? s : -s;
  }
  // copy_movie's own start and exit: a run that stops at its usage line.
  double tool_start() {
    const auto t0 = Clock::now();
    bed::Process tool({copy_movie()});
    poll([&] { return !tool.running(); });
    return seconds(Clock::now() - t0);
  }

  // The title gone from the video server and nothing left to write back,
  // before the next round.
  void settle() {
    std::remove(cm.title_path("big").c_str());
    poll([&] { return !cm.has_title("big"); });
    ::sync();
  }

  const long long mib, bytes;
  DataDir data;
  bed::NameServer names;
  bed::FtpArchive archive;
  bed::Vaultgate vault;
  bed::ContentManager cm;
  bed::Filegate video;
  bed::KoruServer server;
  user_interface_var ui;
  session_context root{};
  // With both_ways: vsftpd as the archive A2 and its gateway.
  std::unique_ptr<bed::Vsftpd> standard;
  std::unique_ptr<bed::Vaultgate> standard_vault;

 private:
  static std::string copy_movie() { return bed::binary_dir() + "/tools/copy_movie/copy_movie"; }
};

// A bench's main: its body, with a broker or library failure told on
// standard error and exit status 1.
inline int main_of(int (*run)()) {
  try {
    return run();
  } catch (const CORBA::Exception& e) {
    std::fprintf(stderr, "broker exception: %s\n", e._name());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  return 1;
}

}  // namespace copy_bed
