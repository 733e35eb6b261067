// work_journal.cpp -- the journal's lines written and read back.
#include "work_journal.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <tuple>

namespace {

// Backslash, tab and the line ends become two characters each.
std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Inverse of escaped: for example, backslash-t becomes a tab. A lone trailing backslash, or a
// backslash before any other character, makes the whole field invalid.
bool unescaped(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '\\') {
      out += text[k];
      continue;
    }
    if (++k == text.size()) return false;
    switch (text[k]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

// Twenty digits is the width of the largest uint64. from_chars rejects overflow, the text must be
// consumed completely, and zero is refused, so a valid id is always at least 1.
bool read_id(std::string_view text, std::uint64_t& id) {
  if (text.empty() || text.size() > 20) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), id);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && id != 0;
}

// Every tab splits, and empty fields are kept: "a\tb\t" gives "a", "b" and "". A line without tabs
// gives one field.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  for (std::size_t from = 0;;) {
    const std::size_t tab = line.find('\t', from);
    out.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
    if (tab == std::string_view::npos) return out;
    from = tab + 1;
  }
}

// A "+" line's fields after the sign, in either form; false when one is not
// what it must be.
bool read_begun(std::string_view line, Work& w) {
  const auto f = fields_of(line);
  // Five fields means no gateway reference; a sixth field carries one.
  if ((f.size() != 5 && f.size() != 6) || !read_id(f[0], w.id)) return false;
  if (f[1] == "write")
    w.what = WorkKind::write;
  else if (f[1] == "delete")
    w.what = WorkKind::deletion;
  else
    return false;
  if (f[2] == "AS")
    w.kind = ServerKind::archive;
  else if (f[2] == "VFS")
    w.kind = ServerKind::video;
  else
    return false;
  if (!unescaped(f[3], w.server) || !unescaped(f[4], w.file) || w.server.empty() ||
      w.file.empty())
    return false;
  // The reference is cleared first so a reused Work does not keep an old one. A sixth field that
  // is present but empty is refused, because begun_line leaves the field out when it is empty.
  w.reference.clear();
  return f.size() == 5 || (unescaped(f[5], w.reference) && !w.reference.empty());
}

}  // namespace

// For example, id 7, write, archive, server "a", file "f" gives "+7\twrite\tAS\ta\tf\n". Text
// fields are escaped so tabs and newlines in them cannot split the line.
std::string begun_line(const Work& w) {
  return "+" + std::to_string(w.id) + "\t" + (w.what == WorkKind::write ? "write" : "delete") +
         "\t" + (w.kind == ServerKind::archive ? "AS" : "VFS") + "\t" + escaped(w.server) + "\t" +
         escaped(w.file) + (w.reference.empty() ? "" : "\t" + escaped(w.reference)) + "\n";
}

std::string ended_line(std::uint64_t id) { return "-" + std::to_string(id) + "\n"; }

// Each "+" line opens a piece of work and each "-" line closes it by id. Bad lines are noted with
// their 1-based number and skipped. last_id is the highest id seen on either kind of line.
JournalRead read_journal(std::string_view text) {
  JournalRead out;
  std::map<std::uint64_t, Work> open;  // by id: the order they began in
  std::size_t number = 0;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) break;  // cut short as it was written
    const std::string_view line = text.substr(from, end - from);
    from = end + 1;
    ++number;
    const std::string where = std::to_string(number) + ": ";
    if (line.empty()) {
      out.notes.push_back(where + "an empty line");
      continue;
    }
    if (line[0] == '+') {
      Work w;
      if (!read_begun(line.substr(1), w)) {
        out.notes.push_back(where + "not a piece of work");
        continue;
      }
      out.last_id = std::max(out.last_id, w.id);
      const std::uint64_t id = w.id;
      // A second beginning with the same id replaces the first.
      open[id] = std::move(w);
    } else if (line[0] == '-') {
      std::uint64_t id = 0;
      if (!read_id(line.substr(1), id)) {
        out.notes.push_back(where + "not the end of a piece of work");
        continue;
      }
      out.last_id = std::max(out.last_id, id);
      // An end for an id that never began, or was already closed, changes nothing.
      open.erase(id);
    } else {
      out.notes.push_back(where + "neither a beginning nor an end");
    }
  }
  for (auto& [id, w] : open) out.open.push_back(std::move(w));
  return out;
}

// Each open piece of work first takes the registered server's reference when it has none of its
// own. It is then handled as follows: repeats are dropped; an unregistered server or a changed
// reference is noted and forgotten; a file the server still holds is skipped silently. The rest go
// to owed when the server has a gateway and is not an invalid archive, and to kept otherwise.
EarlierWork sort_earlier_work(const std::vector<Work>& open, const ServerRegistry& servers) {
  EarlierWork out;
  std::set<std::tuple<ServerKind, std::string, std::string, std::string>> seen;
  // Taken by value, so filling in the reference leaves the caller's vector untouched.
  for (Work w : open) {
    const StorageServer* s = servers.find(w.kind, w.server);
    if (s && w.reference.empty()) w.reference = s->reference;
    // Duplicates are checked after the reference is filled in, so an entry with no reference and
    // one naming the server's current reference count as the same work.
    if (!seen.emplace(w.kind, w.server, w.reference, w.file).second) continue;
    const std::string forgetting =
        "Forgetting " + w.file + " on " + w.server + ", left unfinished by an earlier run: ";
    if (!s) {
      out.notes.push_back(forgetting + "no such server is registered");
      continue;
    }
    if (s->reference != w.reference) {
      out.notes.push_back(forgetting + w.server + " now stands for the gateway " + s->reference +
                          ", not " + w.reference);
      continue;
    }
    if (s->holds(w.file)) continue;
    const bool askable =
        s->gateway && !(s->kind == ServerKind::archive && s->status == server_status::invalid);
    (askable ? out.owed : out.kept).push_back(w);
  }
  return out;
}
