// save_sides.h -- a save of one catalogue measured side by side in one run:
// formatting alone, one plain write + fsync of the same bytes, the atomic
// write alone, and the server's whole save (formatted into the buffer the
// last write is done with, written through the save queue, its pieces
// written while the rest is formatted). Medians of
// interleaved rounds, each round starting its writes with another one, so
// that none always follows the same one on the disk.
#pragma once

#include "atomic_file.h"
#include "save_frame.h"
#include "save_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

inline double millis(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The options the server saves with, for the file name in its home.
inline atomic_file::Options save_options(const std::string& name) {
  atomic_file::Options o;
  o.mode = 0644;
  o.keep = atomic_file::Keep::by_link;
  o.previous = name + ".old";
  return o;
}

// The server's save file, without its messages: reached through its home
// directory, opened once, as the server reaches it.
struct SaveFile final : SaveQueue::Output {
  SaveFile(int home, const std::string& name, const atomic_file::Options& o)
      : rewrite(home, name, o) {}
  void write(std::string_view piece) override { rewrite.append(piece); }
  bool finish() override { return rewrite.finish().ok(); }
  atomic_file::Rewrite rewrite;
};

// One save as the server makes it: formatted into the queue, then written.
inline bool save_through(SaveQueue& queue, const Catalogue& cat) {
  SaveQueue::Save s = queue.begin();
  format_state(cat, s.bytes());
  return queue.write_through(queue.offer(std::move(s)));
}

struct SaveSides {
  std::size_t bytes = 0;
  double format = 0, plain = 0, atomic = 0, save = 0;  // milliseconds
  double ratio() const { return save / plain; }
};

// Saves into dir/filegate_save.conf (with its ".old") and dir/plain; leaves
// both files there. between() runs after each round's writes.
inline SaveSides measure_save(const Catalogue& cat, const std::string& dir, int rounds,
                              const std::function<void()>& between = {}) {
  const std::string name = "filegate_save.conf";
  const atomic_file::Options o = save_options(name);
  const std::string bytes = format_state(cat);
  const int home = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  SaveQueue queue([&] { return std::make_unique<SaveFile>(home, name, o); });
  auto save = [&] { save_through(queue, cat); };
  auto plain = [&] {
    const int fd = ::open((dir + "/plain").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    (void)!::write(fd, bytes.data(), bytes.size());
    ::fsync(fd);
    ::close(fd);
  };
  auto atomic = [&] { atomic_file::rewrite_in(home, name, bytes, o); };
  SaveBuffer reused;
  save();  // warm, as a running server is
  plain();
  format_state(cat, reused);
  std::vector<double> f, p, a, s;
  for (int k = 0; k < rounds; ++k) {
    f.push_back(millis([&] { format_state(cat, reused); }));
    for (int w = 0; w < 3; ++w) switch ((k + w) % 3) {
        case 0: s.push_back(millis(save)); break;
        case 1: p.push_back(millis(plain)); break;
        default: a.push_back(millis(atomic)); break;
      }
    if (between) between();
  }
  queue.flush();
  ::close(home);
  SaveSides out;
  out.bytes = bytes.size();
  out.format = median(f);
  out.plain = median(p);
  out.atomic = median(a);
  out.save = median(s);
  return out;
}

}  // namespace bench
