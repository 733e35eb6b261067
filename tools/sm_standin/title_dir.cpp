// title_dir.cpp -- titles from a directory.
#include "title_dir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace smstandin {

TitleInfo describe_title(const std::string& name, long long size) {
  TitleInfo t;
  t.name = name;
  for (int i = 0; i < 16; ++i) t.speedScale[i] = i - 10;  // 11 -> 1, 10 -> 0, 9 -> -1 ...
  t.maxBitRate = 1500000;
  // Size is clamped to between 0 and 2^56 before multiplying by 8, so bits stays far inside long
  // long. For example, 1000 bytes gives 8000 bits, 0 s and 5333333 ns.
  const long long bits = size < 0 ? 0 : (size > (1LL << 56) ? (1LL << 56) : size) * 8;
  const long long sec = bits / t.maxBitRate;
  // Clamped to the largest int for huge files.
  t.totalSec = sec > 2147483647 ? 2147483647 : static_cast<int>(sec);
  t.totalNsec = static_cast<int>((bits % t.maxBitRate) * 1000000000LL / t.maxBitRate);
  t.format = "MPEG2";
  t.videoPid = 0x100;
  t.audioPid = 0x101;
  return t;
}

bool good_title_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::vector<std::string> TitleDir::names() const {
  std::vector<std::string> out;
  DIR* d = opendir(dir_.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // Names starting with '.' are never listed, though status still answers for them.
    if (name.empty() || name[0] == '.') continue;
    struct stat st{};
    // stat follows links, so a link to a regular file is listed as a title.
    if (::stat((dir_ + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(name);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

int TitleDir::status(const std::string& name, TitleInfo& info) const {
  if (!good_title_name(name)) return 15;
  struct stat st{};
  if (::stat((dir_ + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 39;
  info = describe_title(name, st.st_size);
  return 0;
}

int TitleDir::list(const std::string& start, int count, std::vector<std::string>& out,
                   bool& more) const {
  if (count < 0) return 2;
  out.clear();
  more = false;
  for (const std::string& name : names()) {
    // start is exclusive: with names a, b and c, start "a" and count 1, the result is [b] with
    // more set.
    if (!start.empty() && name <= start) continue;
    // Tested before adding, so count 0 returns nothing and sets more whenever any name is left.
    if (static_cast<int>(out.size()) == count) {
      more = true;
      break;
    }
    out.push_back(name);
  }
  return 0;
}

}  // namespace smstandin
