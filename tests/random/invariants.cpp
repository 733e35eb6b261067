// invariants.cpp -- the checks at the end of a randomized run.
#include "invariants.h"

#include <algorithm>
#include <cstdio>

namespace rnd {

namespace {

// Formats a file's place for the violation texts.
std::string on(const std::string& server, const std::string& file) { return file + " on " + server; }

std::string size_of(const std::string& bytes) { return std::to_string(bytes.size()) + " bytes"; }

}  // namespace

// Checks what the run recorded against what was found at its end. It returns one text per broken
// rule, in the order of the sections below, and an empty vector when every check holds.
std::vector<std::string> violations(const Record& record, const Seen& seen) {
  std::vector<std::string> out;
  // Returns a pointer into seen, or nullptr when the server or the file is absent. The pointer
  // stays valid as long as seen does.
  auto file_at = [&](const std::string& server, const std::string& file) -> const std::string* {
    auto s = seen.files.find(server);
    if (s == seen.files.end()) return nullptr;
    auto f = s->second.find(file);
    return f == s->second.end() ? nullptr : &f->second;
  };

  // Every catalogue entry must come from a recorded insert and must not be removed. Each copy
  // listed complete must exist and hold exactly the movie's bytes; incomplete copies are not
  // checked.
  for (const auto& [name, copies] : seen.movies) {
    auto r = record.movies.find(name);
    if (r == record.movies.end()) {
      out.push_back("the catalogue lists a movie " + name + " that nobody inserted");
      continue;
    }
    if (r->second.removed)
      out.push_back("the catalogue lists " + name +
                    ", which the user removed (or whose insert was refused)");
    for (const Copy& c : copies) {
      if (!c.complete) continue;
      const std::string* bytes = file_at(c.server, c.file);
      if (!bytes)
        out.push_back(name + "'s copy " + on(c.server, c.file) +
                      " is listed complete, and the server holds no such file");
      else if (*bytes != r->second.bytes)
        out.push_back(name + "'s copy " + on(c.server, c.file) + " is listed complete, and holds " +
                      size_of(*bytes) + " that are not the movie's " + size_of(r->second.bytes));
    }
  }

  // Every file found on a server must be listed, or be one the server held of its own; anything
  // else is stray.
  for (const auto& [server, files] : seen.files) {
    auto l = seen.listed.find(server);
    auto f = record.foreign.find(server);
    for (const auto& [file, bytes] : files) {
      const bool listed = l != seen.listed.end() && l->second.count(file);
      const std::string* own = nullptr;
      if (f != record.foreign.end()) {
        auto it = f->second.find(file);
        if (it != f->second.end()) own = &it->second;
      }
      if (listed) continue;
      if (!own)
        out.push_back(on(server, file) + " (" + size_of(bytes) + ") is listed by no record");
    }
  }
  // A server's own files must survive the run byte for byte.
  for (const auto& [server, files] : record.foreign)
    for (const auto& [file, bytes] : files) {
      const std::string* now = file_at(server, file);
      if (!now)
        out.push_back(on(server, file) + ", a file of the server's own, is gone");
      else if (*now != bytes)
        out.push_back(on(server, file) + ", a file of the server's own, was overwritten: " +
                      size_of(*now) + " where it had " + size_of(bytes));
    }
  // Each listed file must exist and be finished writing.
  for (const auto& [server, files] : seen.listed)
    for (const auto& [file, complete] : files) {
      if (!file_at(server, file)) out.push_back(on(server, file) + " is listed, and not on the server");
      if (!complete) out.push_back(on(server, file) + " is still being written at the end");
    }

  // Every session still open and every piece of owed work counts as a violation of its own.
  for (const auto& [host, titles] : seen.sessions)
    for (const std::string& title : titles)
      out.push_back("a session on the title " + title + " is left open on the content manager at " +
                    host);
  for (const std::string& work : seen.open_work) out.push_back("owed work left unfinished: " + work);

  // A movie never removed must still be in the catalogue. One that once had a complete copy and
  // has no exemption must still hold one.
  for (const auto& [name, m] : record.movies) {
    if (m.removed) continue;
    auto s = seen.movies.find(name);
    if (s == seen.movies.end()) {
      out.push_back(name + " was never removed, and the catalogue lost it");
      continue;
    }
    if (!m.was_complete || !m.exempt.empty()) continue;
    const bool held = std::any_of(s->second.begin(), s->second.end(),
                                  [](const Copy& c) { return c.complete; });
    if (!held) out.push_back(name + " had a complete copy, and has none now");
  }

  // Each call that took longer than its bound is reported with both times.
  for (const Record::Call& c : record.calls)
    if (c.seconds > c.bound) {
      char text[160];
      std::snprintf(text, sizeof text, " took %.1f s, past its bound of %.0f s", c.seconds, c.bound);
      out.push_back(c.what + text);
    }
  // Faults recorded during the run are passed through as they are.
  for (const std::string& f : record.faults) out.push_back(f);
  return out;
}

// The bound is calls times the per-call timeout, plus slack. For remove_movie with 3 copies that
// is 30 calls; with a 2 s timeout and 5 s slack the bound is 65 s. A copy count of 0 still counts
// as 1, and an operation not named gets the slack alone.
double call_bound(const std::string& operation, int copies, double call_timeout, double slack) {
  // The gateway and naming-service calls each operation may make before it
  // answers: a registration resolves the name and asks the gateway (once
  // more when it seems gone), a video server's also its capacity through a
  // client object; a removal deletes each copy at once (closes a failed
  // copy left, sessions listed and ended, a client object made and given
  // back, the deletion, the gateway looked up again); a copy or an insert
  // may ask its target before it starts.
  int calls = 0;
  if (operation == "register_AS") calls = 4;
  else if (operation == "register_VFS") calls = 8;
  else if (operation == "unregister_AS" || operation == "unregister_VFS") calls = 2;
  else if (operation == "remove_file_from") calls = 10;
  else if (operation == "remove_movie") calls = 10 * std::max(copies, 1);
  else if (operation == "copy_file" || operation == "transfer_file" || operation == "insert_movie")
    calls = 4;
  return calls * call_timeout + slack;
}

}  // namespace rnd
