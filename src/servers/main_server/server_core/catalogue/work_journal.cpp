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
  // Every backslash, tab, newline and carriage return becomes a two-character escape, so a field
  // never holds the tab that splits fields or the newline that ends a line.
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

bool unescaped(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '\\') {
      out += text[k];
      continue;
    }
    // A backslash at the end or before any other letter makes the field unreadable, so only what
    // escaped writes reads back.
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

bool read_id(std::string_view text, std::uint64_t& id) {
  // Twenty characters fit the largest 64-bit value; from_chars refuses overflow, the whole field
  // must be digits, and zero is refused as an id.
  if (text.empty() || text.size() > 20) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), id);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && id != 0;
}

// A data port: decimal digits only, 1 to 4294967295.
bool read_port(std::string_view text, std::uint32_t& port) {
  // A leading zero is refused, so 0 and 08 both fail; from_chars fails above 4294967295.
  if (text.empty() || text.size() > 10 || text[0] == '0') return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), port);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

const char* word_of(WorkKind what) {
  switch (what) {
    case WorkKind::write: return "write";
    case WorkKind::deletion: return "delete";
    case WorkKind::end_session: return "end-session";
    case WorkKind::give_back: return "give-back";
    case WorkKind::close_session: return "close-session";
    case WorkKind::close_client: return "close-client";
  }
  return "delete";
}

bool kind_of(std::string_view word, WorkKind& what) {
  for (WorkKind k : {WorkKind::write, WorkKind::deletion, WorkKind::end_session,
                     WorkKind::give_back, WorkKind::close_session, WorkKind::close_client})
    if (word == word_of(k)) {
      what = k;
      return true;
    }
  return false;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Upper-case digits are refused, as handle_hex writes lower case only.
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A handle's 60 hex digits (lower case, as written) back into its bytes.
bool handle_of(std::string_view hex, std::string& bytes) {
  if (hex.size() != 2 * kHandleBytes) return false;
  bytes.clear();
  for (std::size_t k = 0; k < hex.size(); k += 2) {
    const int high = digit_value(hex[k]), low = digit_value(hex[k + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  for (std::size_t from = 0;;) {
    const std::size_t tab = line.find('\t', from);
    // Empty fields are kept: a, tab, tab, b gives a, an empty field and b; substr with npos as the
    // count takes the rest of the line.
    out.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
    if (tab == std::string_view::npos) return out;
    from = tab + 1;
  }
}

// A "+" line's fields after the sign, in any of its forms; false when one
// is not what it must be.
bool read_begun(std::string_view line, Work& w) {
  const auto f = fields_of(line);
  // Five to eight fields: id, kind word, AS or VFS, server and file, then fields that depend on
  // the kind.
  if (f.size() < 5 || f.size() > 8 || !read_id(f[0], w.id) || !kind_of(f[1], w.what))
    return false;
  if (f[2] == "AS")
    w.kind = ServerKind::archive;
  else if (f[2] == "VFS")
    w.kind = ServerKind::video;
  else
    return false;
  // Only close-client may name no file; the server must always be named.
  if (!unescaped(f[3], w.server) || !unescaped(f[4], w.file) || w.server.empty() ||
      (w.file.empty() && w.what != WorkKind::close_client))
    return false;
  w.reference.clear();
  w.detail.clear();
  w.port = 0;
  // A write or deletion has five fields, or six with a non-empty gateway name.
  if (removes_file(w.what))
    return f.size() == 5 || (f.size() == 6 && unescaped(f[5], w.reference) && !w.reference.empty());
  // A close: its gateway (maybe without a name), and its own field; a
  // session's data port after it, where it was known.
  const bool session = w.what == WorkKind::end_session || w.what == WorkKind::close_session;
  // Give-back and close-client have exactly seven fields, session kinds seven or eight; the
  // gateway field may be empty.
  if (f.size() < 7 || f.size() > (session ? 8u : 7u) || !unescaped(f[5], w.reference)) return false;
  // A session's detail is the hex of a handle and is accepted only on a video server; its port
  // field is optional.
  if (session)
    return w.kind == ServerKind::video && handle_of(f[6], w.detail) &&
           (f.size() == 7 || read_port(f[7], w.port));
  return unescaped(f[6], w.detail) && !w.detail.empty();
}

}  // namespace

// Two lower-case hex digits per byte, high nibble first, the form handle_of reads back.
std::string handle_hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool removes_file(WorkKind what) { return what == WorkKind::write || what == WorkKind::deletion; }

bool keeps_file(WorkKind what) {
  return what == WorkKind::close_session || what == WorkKind::close_client;
}

std::string begun_line(const Work& w) {
  std::string line = "+" + std::to_string(w.id) + "\t" + word_of(w.what) + "\t" +
                     (w.kind == ServerKind::archive ? "AS" : "VFS") + "\t" + escaped(w.server) +
                     "\t" + escaped(w.file);
  if (removes_file(w.what)) {
    // A removal's empty gateway name is left out, giving the five-field form read_begun accepts.
    if (!w.reference.empty()) line += "\t" + escaped(w.reference);
  } else {
    const bool session = w.what == WorkKind::end_session || w.what == WorkKind::close_session;
    // A close always writes the gateway field, even when empty, so it keeps its seven fields.
    line += "\t" + escaped(w.reference) + "\t" + (session ? handle_hex(w.detail) : escaped(w.detail));
    // A zero port is left out, which matches read_port refusing 0.
    if (session && w.port) line += "\t" + std::to_string(w.port);
  }
  return line + "\n";
}

std::string ended_line(std::uint64_t id) { return "-" + std::to_string(id) + "\n"; }

// A plus line opens a piece of work under its id, a minus line closes it, and whatever is still
// open at the end is returned; bad lines are noted and skipped.
JournalRead read_journal(std::string_view text) {
  JournalRead out;
  std::map<std::uint64_t, Work> open;  // by id: the order they began in
  std::size_t number = 0;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) break;  // cut short as it was written
    const std::string_view line = text.substr(from, end - from);
    from = end + 1;
    // Lines are numbered from 1, empty and bad lines included, so each note points at its line in
    // the text.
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
      // last_id counts only lines that read well, beginnings and ends alike.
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
      // An end whose beginning never came, or was already ended, erases nothing.
      open.erase(id);
    } else {
      out.notes.push_back(where + "neither a beginning nor an end");
    }
  }
  for (auto& [id, w] : open) out.open.push_back(std::move(w));
  return out;
}

EarlierWork sort_earlier_work(const std::vector<Work>& open, const ServerRegistry& servers) {
  EarlierWork out;
  using Key = std::tuple<ServerKind, std::string, std::string, std::string>;
  std::set<Key> seen, owed, kept;
  std::vector<Work> closes;
  // Each piece is copied, so filling in the reference leaves the caller's list as it was.
  for (Work w : open) {
    const StorageServer* s = servers.find(w.kind, w.server);
    // Work written without a reference takes the registered server's current one, so it passes the
    // reference check below.
    if (s && w.reference.empty()) w.reference = s->reference;
    // Closes of sessions and client objects are not deduplicated: each goes to notes when its
    // server is gone or names another gateway, to kept when the server has no gateway or is an
    // invalid archive, and to alone otherwise.
    if (keeps_file(w.what)) {
      const std::string forgetting = "Forgetting the " +
                                     std::string(w.what == WorkKind::close_session
                                                     ? "session"
                                                     : "client object") +
                                     " a copy opened" + (w.file.empty() ? "" : " on " + w.file) +
                                     " on " + w.server + ", left unfinished by an earlier run: ";
      if (!s)
        out.notes.push_back(forgetting + "no such server is registered");
      else if (s->reference != w.reference)
        out.notes.push_back(forgetting + w.server + " now stands for the gateway " +
                            s->reference + ", not " + w.reference);
      else if (!s->gateway || (s->kind == ServerKind::archive && s->status == server_status::invalid))
        out.kept.push_back(std::move(w));
      else
        out.alone.push_back(std::move(w));
      continue;
    }
    // End-session and give-back are held back until every removal has been sorted.
    if (!removes_file(w.what)) {
      closes.push_back(std::move(w));
      continue;
    }
    const Key key{w.kind, w.server, w.reference, w.file};
    // The same removal on the same server, gateway and file is handled once; later copies are
    // dropped without a note.
    if (!seen.insert(key).second) continue;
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
    // A file the server still lists is not removed, and its closes then go nowhere.
    if (s->holds(w.file)) continue;
    // A server whose gateway did not answer at this start is asked again
    // within the run: its work is owed, as on a gateway that went away.
    const bool askable =
        s->gateway && (s->awaiting_gateway ||
                       !(s->kind == ServerKind::archive && s->status == server_status::invalid));
    (askable ? owed : kept).insert(key);
    (askable ? out.owed : out.kept).push_back(w);
  }
  // Each close follows its file's removal, wherever that went.
  for (Work& c : closes) {
    // A close whose removal was dropped, noted or skipped as still held is dropped with no note.
    const Key key{c.kind, c.server, c.reference, c.file};
    if (owed.count(key))
      out.closes.push_back(std::move(c));
    else if (kept.count(key))
      out.kept.push_back(std::move(c));
  }
  return out;
}
