// title_dir.h -- the stand-in's titles: the regular files of a directory,
// each described from its size.
#pragma once

#include <string>
#include <vector>

namespace smstandin {

struct TitleInfo {
  std::string name;
  int speedScale[16];  // speed 11 (normal) is 1; slower speeds are negative
  int maxBitRate = 0;
  int totalSec = 0, totalNsec = 0;  // the play duration at maxBitRate
  std::string format;
  int videoPid = 0, audioPid = 0;
};

// What a title of size bytes is: 1.5 Mbit/s MPEG with a video and an audio
// stream. Pure.
TitleInfo describe_title(const std::string& name, long long size);

// A name that is a file name of the directory: not empty, no '/', not "." or "..".
bool good_title_name(const std::string& name);

class TitleDir {
 public:
  explicit TitleDir(std::string dir) : dir_(std::move(dir)) {}
  // 0, or 15 for a bad name, 39 for no such title.
  int status(const std::string& name, TitleInfo& info) const;
  // The names after start (all for ""), in byte order, at most count of
  // them; more: whether names were left over. A negative count is 2.
  int list(const std::string& start, int count, std::vector<std::string>& names, bool& more) const;

 private:
  std::vector<std::string> names() const;
  std::string dir_;
};

}  // namespace smstandin
