// unknown_sessions.cpp -- reading the call log for sessions that no run of
// koru_server had a handle for.
#include "unknown_sessions.h"

#include <algorithm>
#include <sstream>

namespace rnd {

// A line counts only when it holds both the open text and the success text. The result keeps the
// text before the open as host, the title up to the next quote and the handle up to the next
// space, or to the line's end. For example, `h cm_session_open name="m3" -> status=0 handle=k9 x`
// gives host h, title m3, handle k9.
std::vector<Opened> reads_opened(const std::string& log) {
  std::vector<Opened> out;
  std::istringstream in(log);
  const std::string open = " cm_session_open name=\"", made = " -> status=0 handle=";
  std::size_t n = 0;
  // n counts every line read, skipped ones too, so line is the log's own line number from 0.
  for (std::string line; std::getline(in, line); ++n) {
    const auto at = line.find(open), h = line.find(made);
    // The first space of the line must be the one before cm_session_open, so the host is a single
    // word.
    if (at == std::string::npos || h == std::string::npos || line.find(' ') != at) continue;
    const auto title = at + open.size();
    const auto handle = h + made.size();
    out.push_back({line.substr(0, at), line.substr(title, line.find('"', title) - title),
                   line.substr(handle, line.find(' ', handle) - handle), n});
  }
  return out;
}

// Only newlines are counted, so a last line without one is not. The value is the number the next
// full line will get in reads_opened, which makes it usable as a window bound.
std::size_t lines_of(const std::string& log) {
  return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
}

// Keeps a session only when all three hold: its line falls in some window, its host still lists
// its handle, and the handle's text occurs nowhere in journals. The journal test is a plain
// substring search. With no windows, or a host that could not be asked, nothing of that host is
// kept.
std::vector<Opened> unknown_to_the_server(const std::vector<Opened>& opened,
                                          const std::vector<std::pair<std::size_t, std::size_t>>& windows,
                                          const std::string& journals,
                                          const std::map<std::string, std::vector<std::string>>& open) {
  std::vector<Opened> out;
  for (const Opened& o : opened) {
    const bool pending = std::any_of(windows.begin(), windows.end(), [&](const auto& w) {
      return o.line >= w.first && o.line < w.second;
    });
    const auto listed = open.find(o.host);
    const bool still = listed != open.end() &&
                       std::find(listed->second.begin(), listed->second.end(), o.handle) !=
                           listed->second.end();
    if (pending && still && journals.find(o.handle) == std::string::npos) out.push_back(o);
  }
  return out;
}

}  // namespace rnd
