// access_list.cpp -- reading and rewriting the server access list.
#include "access_list.h"

#include "text_lines.h"

#include <cstring>
#include <unordered_set>

namespace pgfiles {

namespace {

// Exactly the characters isspace accepts in the C locale, tested directly so that the current
// locale plays no part.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first two whitespace-separated words of [begin, end).
struct Words {
  const char* first = nullptr;
  size_t first_size = 0;
  const char* second = nullptr;
  size_t second_size = 0;
};

// Skips leading blanks, marks the first run of non-blanks, then after more blanks the second;
// later words are ignored. For "alice: ra" it gives "alice:" (6) and "ra" (2); an all-blank line
// gives a first word of size 0, and a one-word line a second word of size 0.
Words words_of(const char* p, const char* end) {
  Words w;
  while (p < end && is_blank(*p)) ++p;
  w.first = p;
  while (p < end && !is_blank(*p)) ++p;
  w.first_size = static_cast<size_t>(p - w.first);
  while (p < end && is_blank(*p)) ++p;
  w.second = p;
  while (p < end && !is_blank(*p)) ++p;
  w.second_size = static_cast<size_t>(p - w.second);
  return w;
}

// Looks for 'r' and 'a' anywhere in the word, so "ra", "ar" and "rwa" all give kAccessAll, and an
// empty or letterless word gives kAccessNone.
int bits_of(const char* word, size_t size) {
  int bits = kAccessNone;
  if (std::memchr(word, 'r', size) != nullptr) bits |= kAccessRead;
  if (std::memchr(word, 'a', size) != nullptr) bits |= kAccessAdmin;
  return bits;
}

// Walks the entry lines (after the comments and the version line), calling
// each(words) for every line that holds at least one word.
template <typename Each>
void for_each_entry(const std::string& content, Each each) {
  // A line starting with '#' is skipped wherever it stands. The first other line, even an empty
  // one, is taken as the version line and never parsed. A last line without '\n' is still handled,
  // because line_end then falls back to end.
  const char* p = content.data();
  const char* end = p + content.size();
  bool version_seen = false;
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* line_end = eol != nullptr ? eol : end;
    if (*p != '#') {
      if (!version_seen) {
        version_seen = true;
      } else {
        Words w = words_of(p, line_end);
        if (w.first_size > 0) each(w);
      }
    }
    p = eol != nullptr ? eol + 1 : end;
  }
}

std::string letters_of(int bits) {
  std::string letters;
  if (bits & kAccessRead) letters += 'r';
  if (bits & kAccessAdmin) letters += 'a';
  return letters;
}

const char* op_text(int op) {
  if (op == kAccessOpAdd) return " add ";
  if (op == kAccessOpSet) return " set ";
  return " rem ";
}

const char* rights_text(int access) {
  if (access == kAccessAll) return "ra";
  if (access == kAccessRead) return "r";
  if (access == kAccessAdmin) return " a";
  return " none";
}

bool qualifies(const AccessRight& entry, const KnownUser& known) {
  return entry.op != kAccessOpRemove && entry.access != kAccessNone &&
         (entry.name == "*" || known(entry.name));
}

const AccessRight* find_entry(const std::vector<AccessRight>& list, const std::string& name) {
  for (const auto& entry : list)
    if (entry.name == name) return &entry;
  return nullptr;
}

std::string entry_line(const std::string& name, const std::string& letters) {
  return name + ": " + letters;
}

}  // namespace

int rights_bits(const std::string& word) { return bits_of(word.data(), word.size()); }

std::string request_trace_line(const AccessRight& entry) {
  return "\tUser " + entry.name + "\top:" + op_text(entry.op) + "right: " + rights_text(entry.access);
}

AccessIndex::AccessIndex(const std::string& content) {
  for_each_entry(content, [&](const Words& w) {
    // A line with a name but no rights word grants nothing here, though listed_access still lists
    // it with no rights.
    if (w.second_size == 0) return;
    int bits = bits_of(w.second, w.second_size);
    // The last character of the first word is dropped as the colon of "name:"; a word without a
    // colon loses its last letter instead.
    std::string name(w.first, w.first_size - 1);
    // The rights on a user's several lines are ORed together, while a later "*" line replaces an
    // earlier one.
    if (name == "*")
      everyone_ = bits;  // the last "*" line holds
    else
      users_[name] |= bits;
  });
}

bool AccessIndex::granted(const std::string& user, int right) const {
  // Only a single right can be asked for: kAccessAll (3) or kAccessNone returns false even when
  // both bits are held. The "*" rights are tried before the user's own.
  if (right != kAccessRead && right != kAccessAdmin) return false;
  if (everyone_ & right) return true;
  auto it = users_.find(user);
  return it != users_.end() && (it->second & right) != 0;
}

// The first entry for a name wins. A later entry for that name is dropped whatever its op or
// rights, so "alice add r" followed by "alice rem r" keeps only the add.
std::vector<AccessRight> unique_request(const std::vector<AccessRight>& request,
                                        const Trace& trace) {
  auto say = [&](const std::string& line) {
    if (trace) trace(line);
  };
  say("Making unique list...");
  std::vector<AccessRight> unique;
  for (const auto& entry : request) {
    say("Looking for user " + entry.name);
    if (find_entry(unique, entry.name) != nullptr) {
      say("User found in unique list");
      continue;
    }
    unique.push_back(entry);
    say("User not found. Added to unique list");
  }
  return unique;
}

// Each refused form would break the line format. A blank or a line end splits the entry into other
// words or lines, and a leading '#' turns it into a comment. Line ends are tested first so they
// get their own message, though they count as blanks too.
std::string access_name_problem(const std::string& name) {
  if (name.empty()) return "Bad user name in access request: it is empty";
  if (name.find_first_of("\r\n") != std::string::npos)
    return "Bad user name in access request: it holds a line end";
  for (char c : name)
    if (is_blank(c)) return "Bad user name in access request: it holds a blank";
  if (name[0] == '#') return "Bad user name in access request: it begins with '#'";
  return std::string();
}

std::vector<AccessRight> listed_access(const std::string& content) {
  std::vector<AccessRight> listed;
  for_each_entry(content, [&](const Words& w) {
    listed.push_back({std::string(w.first, w.first_size - 1), bits_of(w.second, w.second_size),
                      kAccessOpAdd});
  });
  return listed;
}

std::string created_access_file(const std::vector<AccessRight>& unique, const KnownUser& known,
                                std::time_t now, const Trace& trace) {
  // The header's third line has no '\n' of its own: the one that ends the ctime_r text closes it,
  // before "Version 1".
  char when[64] = "";
  ctime_r(&now, when);  // 24 characters and a line end
  std::string out = "#           Server access file.\n"
                    "# Created automatically by Playgate program\n"
                    "#      at  ";
  out += when;
  out += "Version 1\n";
  for (const auto& entry : unique) {
    // Add and set entries both write the request's rights as given; there is nothing to merge,
    // since the file starts empty.
    if (!qualifies(entry, known)) continue;
    std::string letters = letters_of(entry.access);
    out += entry_line(entry.name, letters) + "\n";
    if (trace) trace("Gives access for user " + entry.name + " :  " + letters);
  }
  return out;
}

std::string updated_access_file(const std::string& content,
                                const std::vector<AccessRight>& unique, const KnownUser& known) {
  std::vector<std::string> lines = split_lines(content);
  std::vector<std::string> out;
  std::unordered_set<std::string> named;  // names that have an entry line already
  bool version_seen = false;
  for (const auto& line : lines) {
    if (!line.empty() && line[0] == '#') {
      out.push_back(line);
      continue;
    }
    // As in for_each_entry, the first non-comment line, empty or not, is the version line and is
    // kept verbatim.
    if (!version_seen) {
      version_seen = true;
      out.push_back(line);
      continue;
    }
    Words w = words_of(line.data(), line.data() + line.size());
    // Blank lines after the version line are kept as they are.
    if (w.first_size == 0) {
      out.push_back(line);
      continue;
    }
    // The last character is dropped as in AccessIndex, so the names matched here are the names the
    // check reads.
    std::string name(w.first, w.first_size - 1);
    named.insert(name);
    const AccessRight* entry = find_entry(unique, name);
    if (entry == nullptr) {
      out.push_back(line);
      continue;
    }
    // Lines changed in place are not checked against known, and every line of a named user is
    // changed. For example, "alice: r" with "alice add a" becomes "alice: ra"; with "alice rem r"
    // it is dropped, since no right is left.
    int had = bits_of(w.second, w.second_size);
    int bits;
    bool kept = true;
    if (entry->op == kAccessOpAdd) {
      bits = had | (entry->access & kAccessAll);
    } else if (entry->op == kAccessOpRemove) {
      bits = had & ~entry->access;
      kept = bits != kAccessNone;
    } else {
      bits = entry->access & kAccessAll;
      // A removal that leaves no right, or a set to kAccessNone, deletes the line rather than
      // writing "name: " with no letters.
      kept = entry->access != kAccessNone;
    }
    if (kept) out.push_back(entry_line(name, letters_of(bits)));
  }
  // Entries whose name had no line are appended only if they qualify. So a removal for a user
  // without a line changes nothing, and an unknown user gets no line.
  for (const auto& entry : unique) {
    if (!qualifies(entry, known)) continue;
    if (named.count(entry.name) == 0) out.push_back(entry_line(entry.name, letters_of(entry.access)));
  }
  return join_lines(out);
}

}  // namespace pgfiles
