// owed_start_bench.cpp -- a start of koru_server that owes an earlier run's
// work, at two catalogue sizes: 10,000 and 100,000 movies, each with a copy
// on an archive (the emulator behind vaultgate), and a journal of 1,000
// deletions owed on that archive. Measured side by side in one run: how
// long until the name is bound, and how long the owed work then takes,
// in all and for each entry.
#include "bed.h"
#include "catalogue.h"
#include "ftp_archive.h"
#include "hundred_thousand_movies.h"
#include "koru_server.h"
#include "save_frame.h"
#include "stored_file.h"
#include "vaultgate.h"
#include "work_journal.h"

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kOwed = 1000;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// movies movies in directories of 1,000, each with a copy on A1, whose
// gateway is bound as gateway.
std::string save_file(int movies, const std::string& gateway) {
  Catalogue cat;
  auto s = std::make_unique<StorageServer>();
  s->kind = ServerKind::archive;
  s->name = "A1";
  s->reference = gateway;
  s->total_capacity = 1000000000;
  s->current_capacity = 900000000;
  StorageServer* archive = s.get();
  cat.servers.list(ServerKind::archive).push_back(std::move(s));
  for (int k = 0; k < movies / 1000; ++k) {
    const std::string top = "shelf" + std::to_string(k);
    cat.root->create_subdir(top, 0, 1);
    directory* d = cat.root->get_subdir(top, 0);
    for (int j = 0; j < 1000; ++j) {
      auto m = std::make_unique<movie>("movie" + std::to_string(j));
      m->set_description(bench::description(m->get_movie_name(), 1000));
      auto f = std::make_unique<StoredFile>(top + "_" + m->get_movie_name());
      f->set_associated_movie(m.get(), 0, 1);
      m->add_to_archive_list(archive->add_file(std::move(f)));
      d->insert_movie(m, 0);
    }
  }
  return format_state(cat);
}

// The owed files still in the archive's directory.
int owed_left(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind("owed", 0) == 0) ++n;
    closedir(d);
  }
  return n;
}

// The seconds until bound and of the owed work after it.
std::pair<double, double> measure(int movies) {
  bed::NameServer names;
  bed::FtpArchive archive;
  bed::Vaultgate gate(names, bed::Vaultgate::server_of(archive), "bench.vault");
  bed::KoruServer server(names);
  std::string journal;
  for (int k = 0; k < kOwed; ++k) {
    const std::string file = "owed" + std::to_string(k);
    archive.put(file, "x");
    journal += begun_line(Work{static_cast<std::uint64_t>(k + 1), WorkKind::deletion,
                               ServerKind::archive, "A1", file, gate.name()});
  }
  bed::write_file(server.path("filegate_save.conf"), save_file(movies, gate.name()));
  bed::write_file(server.path("filegate_save.conf.journal"), journal);
  bed::write_file(server.path("user_data_file"), "root:qJ:0:/\n");

  const auto start = Clock::now();
  server.start();
  const std::string bound = "has been bound to name " + server.name() + "\n";
  // A large catalogue on a loaded machine may take longer than the bed's wait.
  if (!server.process().wait_out(bound, std::chrono::seconds(300))) {
    std::printf("%d movies: koru_server did not bind\n", movies);
    return {0, 0};
  }
  const double bound_s = seconds_since(start);
  const auto owed_from = Clock::now();
  while (owed_left(archive.root()) > 0 && seconds_since(owed_from) < 600)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double owed_s = seconds_since(owed_from);
  const int left = owed_left(archive.root());
  const std::string out = server.process().out();
  std::size_t removing = 0;
  for (std::size_t at = 0; (at = out.find("\nRemoving owed", at)) != std::string::npos; ++at)
    ++removing;
  if (out.find("filegate_save.conf:") != std::string::npos || removing + 1 < kOwed)
    std::printf("  the start did not read the bench's files as meant:\n%s\n", out.c_str());
  std::printf("%7d movies, %d owed deletions\n", movies, kOwed);
  std::printf("  name bound after                 %8.2f s\n", bound_s);
  std::printf("  owed work done after binding     %8.2f s  (%.1f ms an entry%s)\n", owed_s,
              owed_s * 1000 / kOwed, left ? ", NOT all done" : "");
  server.stop();
  return {bound_s, owed_s};
}

}  // namespace

int main() {
  const auto small = measure(10000);
  const auto large = measure(100000);
  if (small.second <= 0) return 1;
  // One deletion costs its archive's FTP session, whatever the catalogue.
  const double ratio = large.second / small.second;
  std::printf("owed work at 100,000 movies against 10,000   %.2f  (goal at most 1.2: %s)\n", ratio,
              ratio <= 1.2 ? "met" : "NOT met");
  std::printf("binding at 100,000 movies against 10,000     %.2f  (the load and the start's save)\n",
              small.first > 0 ? large.first / small.first : 0.0);
  return 0;
}
