// movie_catalogue_bench.cpp -- saving and loading a catalogue of 100,000
// movies (one archive copy each, a quarter also on a video server), side by side in one run: the atomic save against one plain
// write and fsync of the same bytes (medians), and the load against one read of the
// same bytes split into lines.
#include "atomic_file.h"
#include "save_frame.h"
#include "save_queue.h"
#include "stored_file.h"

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

// 100 directories of 1,000 movies each; every movie has a copy on the
// archive server, every fourth one also on the video server.
void fill(Catalogue& cat) {
  auto server = [&cat](ServerKind kind, const std::string& name) {
    auto s = std::make_unique<StorageServer>();
    s->kind = kind;
    s->name = name;
    s->reference = "gateways." + name;
    s->total_capacity = 100000000;
    s->current_capacity = 90000000;
    StorageServer* out = s.get();
    cat.servers.list(kind).push_back(std::move(s));
    return out;
  };
  StorageServer* tape = server(ServerKind::archive, "tape1");
  StorageServer* vfs = server(ServerKind::video, "vfs1");
  auto copy = [](StorageServer* s, movie* m, const std::string& name) {
    auto f = std::make_unique<StoredFile>(name);
    f->set_associated_movie(m, 0, 95);
    return s->add_file(std::move(f));
  };
  for (int k = 0; k < 100; ++k) {
    const std::string top = "shelf" + std::to_string(k);
    cat.root->create_subdir(top, 0, 1);
    directory* d = cat.root->get_subdir(top, 0);
    for (int j = 0; j < 1000; ++j) {
      auto m = std::make_unique<movie>("movie" + std::to_string(j));
      m->set_description(description(m->get_movie_name()));
      const std::string stored = top + "_" + m->get_movie_name();
      m->add_to_archive_list(copy(tape, m.get(), stored));
      if (j % 4 == 0) m->add_to_file_list(copy(vfs, m.get(), stored));
      d->insert_movie(m, 0);
    }
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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
  // The server's road: formatted into a buffer the last write is done
  // with, then written through the save queue.
  SaveQueue queue([&](std::string_view b) { return atomic_file::rewrite(path, b, o).ok(); });
  auto save = [&] {
    SaveBuffer b = queue.buffer();
    format_state(cat, b);
    queue.write_through(queue.offer(std::move(b)));
  };
  SaveBuffer reused;
  auto plain = [&] {
    const int fd = ::open((dir + "/plain").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    (void)!::write(fd, bytes.data(), bytes.size());
    ::fsync(fd);
    ::close(fd);
  };
  auto atomic = [&] { atomic_file::rewrite(path, bytes, o); };
  // Warm: the server formats into the buffer its last write is done with.
  save();
  plain();
  format_state(cat, reused);
  constexpr int rounds = 9;
  std::vector<double> s, p, a, l, r, fm;
  std::size_t lines = 0;
  for (int k = 0; k < rounds; ++k) {  // interleaved, so all meet the same disk and cache
    fm.push_back(millis([&] { format_state(cat, reused); }));
    // The three writes in turn, each round starting with another one, so
    // that none always follows the same one on the disk.
    for (int w = 0; w < 3; ++w) switch ((k + w) % 3) {
        case 0: s.push_back(millis(save)); break;
        case 1: p.push_back(millis(plain)); break;
        default: a.push_back(millis(atomic)); break;
      }
    l.push_back(millis([&] {
      Catalogue back;
      std::istringstream in(read_all(path));
      load_state(in, back);
    }));
    r.push_back(millis([&] { lines = split_lines(read_all(path)).size(); }));
  }
  std::printf("catalogue of 100,000 movies: %zu bytes, %zu lines; median of %d, milliseconds\n",
              bytes.size(), lines, rounds);
  std::printf("  plain write + fsync            %9.1f\n", median(p));
  std::printf("  formatting alone               %9.1f\n", median(fm));
  std::printf("  atomic write alone             %9.1f  (temporary, fsync, .old link, rename, directory fsync)\n", median(a));
  std::printf("  save (format, atomic write)    %9.1f  (ratio %.2f; goal at most 1.5)\n", median(s),
              median(s) / median(p));
  std::printf("  one read split into lines      %9.1f\n", median(r));
  std::printf("  load (read, parse, rebuild)    %9.1f  (ratio %.2f; goal at most 5)\n", median(l),
              median(l) / median(r));
  for (const char* f : {"/filegate_save.conf", "/filegate_save.conf.old", "/plain"})
    ::unlink((dir + f).c_str());
  ::rmdir(dir.c_str());
}
