// movie_catalogue_bench.cpp -- saving and loading a catalogue of 100,000
// movies (one archive copy each, a quarter also on a video server), side by
// side in one run: the server's save against one plain write and fsync of
// the same bytes, and the load against one read of the same bytes split
// into lines (medians).
#include "hundred_thousand_movies.h"
#include "save_sides.h"
#include "stored_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::string read_all(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::string text;
  char buf[1 << 16];
  for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

// "profile format", "profile save" or "profile load": that step once,
// nothing measured, so that a profiler (perf, strace -f -T) sees it alone.
// A save is made twice, the second one as a running server makes it (its
// room reused, a previous file to keep).
__attribute__((noinline)) int profile(const std::string& step, const Catalogue& cat, const std::string& path) {
  if (step == "save") {
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const int home = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok;
    {
      SaveQueue queue([&] { return std::make_unique<bench::SaveFile>(home, name, bench::save_options(name)); });
      ok = bench::save_through(queue, cat) && bench::save_through(queue, cat);
    }
    ::close(home);
    ::unlink(path.c_str());
    ::unlink((path + ".old").c_str());
    return ok ? 0 : 1;
  }
  SaveBuffer b;
  format_state(cat, b);
  if (step == "format") return 0;
  if (step != "load") return 2;
  std::FILE* f = std::fopen(path.c_str(), "w");
  for (std::string_view piece : b.pieces()) std::fwrite(piece.data(), 1, piece.size(), f);
  std::fclose(f);
  Catalogue back;
  const std::string text = read_all(path);
  load_state(std::string_view(text), back);
  ::unlink(path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/koru-catalogue-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  Catalogue cat;
  bench::fill(cat);
  const std::string path = dir + "/filegate_save.conf";
  if (argc == 3 && std::string(argv[1]) == "profile") {
    const int rc = profile(argv[2], cat, path);
    ::rmdir(dir.c_str());
    return rc;
  }
  constexpr int rounds = 9;
  std::vector<double> l, r;
  std::size_t lines = 0;
  // Each round's load and plain read follow its writes.
  const bench::SaveSides sides = bench::measure_save(cat, dir, rounds, [&] {
    l.push_back(bench::millis([&] {
      // As the server loads: the file read whole, then read in place.
      Catalogue back;
      const std::string text = read_all(path);
      load_state(std::string_view(text), back);
    }));
    r.push_back(bench::millis([&] { lines = split_lines(read_all(path)).size(); }));
  });
  const double load = bench::median(l), read = bench::median(r);
  std::printf("catalogue of 100,000 movies: %zu bytes, %zu lines; median of %d, milliseconds\n",
              sides.bytes, lines, rounds);
  std::printf("  plain write + fsync            %9.1f\n", sides.plain);
  std::printf("  formatting alone               %9.1f\n", sides.format);
  std::printf("  atomic write alone             %9.1f  (temporary, fsync, .old link, rename, directory fsync)\n",
              sides.atomic);
  std::printf("  save (format, atomic write)    %9.1f  (ratio %.2f; goal at most 1.5: %s)\n", sides.save,
              sides.ratio(), sides.ratio() <= 1.5 ? "met" : "NOT met");
  std::printf("  one read split into lines      %9.1f\n", read);
  std::printf("  load (read, parse, rebuild)    %9.1f  (ratio %.2f; goal at most 3: %s)\n", load,
              load / read, load / read <= 3 ? "met" : "NOT met");
  for (const char* f : {"/filegate_save.conf", "/filegate_save.conf.old", "/plain"})
    ::unlink((dir + f).c_str());
  ::rmdir(dir.c_str());
}
