// movie_catalogue_bench.cpp -- saving and loading a catalogue of 100,000
// movies, side by side in one run: the atomic save against one plain
// write and fsync of the same bytes, and the load against one read of the
// same bytes split into lines.
#include "atomic_file.h"
#include "save_frame.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millis(const std::function<void()>& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

MovieDescription description(const std::string& name) {
  MovieDescription d;
  d.name = name;
  d.format = "MPEG1";
  d.info = "catalogue entry";
  StreamDescription b;
  b.info = "main";
  b.speed = 1;
  b.rate = 1500000;
  b.spare_text = "none";
  b.playsize = StreamSize::of_bytes(99614720);
  b.source_ip = "127.0.0.1";
  b.source_port = 5000;
  d.streams.push_back(b);
  return d;
}

// 100 directories of 1,000 movies each.
void fill(Catalogue& cat) {
  for (int k = 0; k < 100; ++k) {
    const std::string top = "shelf" + std::to_string(k);
    cat.root->create_subdir(top, 0, 1);
    directory* d = cat.root->get_subdir(top, 0);
    for (int j = 0; j < 1000; ++j) {
      auto m = std::make_unique<movie>("movie" + std::to_string(j));
      m->set_description(description(m->get_movie_name()));
      d->insert_movie(m, 0);
    }
  }
}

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

}  // namespace

int main() {
  char tmpl[] = "/tmp/koru-catalogue-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  Catalogue cat;
  fill(cat);
  const std::string path = dir + "/filegate_save.conf";
  atomic_file::Options o;
  o.mode = 0644;
  o.keep = atomic_file::Keep::by_link;
  o.previous = path + ".old";
  const std::string bytes = format_state(cat);
  auto save = [&] { atomic_file::rewrite(path, format_state(cat), o); };
  auto plain = [&] {
    const int fd = ::open((dir + "/plain").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    (void)!::write(fd, bytes.data(), bytes.size());
    ::fsync(fd);
    ::close(fd);
  };
  save();
  plain();
  constexpr int rounds = 5;
  double s = 0, p = 0, l = 0, r = 0, fm = 0;
  std::size_t lines = 0;
  for (int k = 0; k < rounds; ++k) {  // interleaved, so both meet the same disk and cache
    fm += millis([&] { std::string b = format_state(cat); });
    s += millis(save);
    p += millis(plain);
    l += millis([&] {
      Catalogue back;
      std::istringstream in(read_all(path));
      load_state(in, back);
    });
    r += millis([&] { lines = split_lines(read_all(path)).size(); });
  }
  std::printf("catalogue of 100,000 movies: %zu bytes, %zu lines; mean of %d, milliseconds\n",
              bytes.size(), lines, rounds);
  std::printf("  plain write + fsync            %9.1f\n", p / rounds);
  std::printf("  formatting alone               %9.1f\n", fm / rounds);
  std::printf("  save (format, atomic write)    %9.1f  (ratio %.2f; goal at most 1.5)\n", s / rounds,
              s / p);
  std::printf("  one read split into lines      %9.1f\n", r / rounds);
  std::printf("  load (read, parse, rebuild)    %9.1f  (ratio %.2f; goal at most 5)\n", l / rounds,
              l / r);
  for (const char* f : {"/filegate_save.conf", "/filegate_save.conf.old", "/plain"})
    ::unlink((dir + f).c_str());
  ::rmdir(dir.c_str());
}
