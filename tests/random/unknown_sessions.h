// unknown_sessions.h -- the content-manager sessions that koru_server cannot
// know, as the README names them: a source's open that was still waiting
// when koru_server or the source's gateway was killed leaves a session whose
// handle reached nobody. An operator ends such a session by hand; so does
// the randomized test, once it has made sure that koru_server never had the
// handle (its journal names it nowhere). Plain values: the content
// manager's call log, and the journals' texts.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rnd {

// A session the content manager opened for reading: its host, its title,
// its handle as the log writes it, and the log's line (from 0) that says so.
struct Opened {
  std::string host, title, handle;
  std::size_t line = 0;
};

// Every cm_session_open of the log that made a session.
std::vector<Opened> reads_opened(const std::string& log);

// The log's lines so far.
std::size_t lines_of(const std::string& log);

// Of opened, the sessions still open (open: the handles each host lists)
// that a call pending at a kill made (their line within one of windows,
// [first, last) each), and whose handle no journal names.
std::vector<Opened> unknown_to_the_server(const std::vector<Opened>& opened,
                                          const std::vector<std::pair<std::size_t, std::size_t>>& windows,
                                          const std::string& journals,
                                          const std::map<std::string, std::vector<std::string>>& open);

}  // namespace rnd
