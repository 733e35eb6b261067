// ftp_listing.cpp -- data-connection lines and the listing-line columns.
#include "ftp_listing.h"

#include "ftp_codes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

// A zero or negative capacity leaves capacity 0 and lines empty; the first addLine then enlarges
// to 10 entries.
ftpServerResponse::ftpServerResponse(int initial_capacity) {
  if (initial_capacity > 0) {
    capacity = initial_capacity;
    lines.resize(static_cast<std::size_t>(capacity));
  }
}

// resize keeps the held strings and grows by a fixed 10: with the default 50, the 51st line makes
// capacity 60.
void ftpServerResponse::enlarge() {
  capacity += 10;
  lines.resize(static_cast<std::size_t>(capacity));
}

// enlarge runs once count reaches capacity and before the write, so index count is always inside
// lines.
void ftpServerResponse::addLine(const std::string& text) {
  if (text.empty()) return;
  if (count >= capacity) enlarge();
  lines[static_cast<std::size_t>(count)] = text;
  ++count;
}

void ftpServerResponse::strcatLine(int index, const std::string& text) {
  if (index < 0 || index >= count || text.empty()) return;
  lines[static_cast<std::size_t>(index)] += text;
}

// Clearing the released string keeps every entry from count on empty, as drop_dot_entries also
// does.
void ftpServerResponse::dropLast() {
  if (count == 0) return;
  --count;
  lines[static_cast<std::size_t>(count)].clear();
}

// The byte total is raised before any splitting, so a chunk that crosses kListingTotalLimit is
// refused whole and none of it is held. Each pass takes the piece up to the next LF, or up to the
// chunk's end, which then stays open for the next chunk.
bool ListingSplitter::feed(std::string_view chunk) {
  if (over_limit_) return false;
  total_ += chunk.size();
  if (total_ > kListingTotalLimit) over_limit_ = true;
  std::size_t start = 0;
  while (!over_limit_) {
    const std::size_t lf = chunk.find('\n', start);
    const bool ended = lf != std::string_view::npos;
    const std::string piece(chunk.substr(start, ended ? lf - start : std::string_view::npos));
    line_ += piece.size();
    // A CR before the LF belongs to the line end; until the LF comes, the
    // last byte may still be that CR.
    if (!piece.empty()) last_cr_ = piece.back() == '\r';
    // Checked before the piece is held, so an over-long line is never appended. Example: 8192
    // bytes and a CR give 8193 - 1, which passes; one more byte after the CR clears last_cr_ and
    // gives 8194, past the limit.
    if (line_ - (last_cr_ ? 1 : 0) > kListingLineLimit) {
      over_limit_ = true;
      break;
    }
    // Reset only after the finished line was measured, so the next line counts from zero.
    if (ended) {
      line_ = 0;
      last_cr_ = false;
    }
    // An open line continues across a chunk boundary; an empty piece (the chunk began with the LF)
    // adds nothing to it, and outside an open line it is an empty line and is dropped.
    if (open_) {
      out_.strcatLine(out_.count - 1, piece);
    } else if (!piece.empty()) {
      out_.addLine(piece);
      open_ = true;
    }
    if (!ended) return true;
    // A line that held only a CR, such as "\r\n" split anywhere, is stripped to nothing and
    // dropped by end_line.
    if (open_) end_line();
    start = lf + 1;
  }
  // Reached only once a limit has passed.
  return false;
}

// The unfinished line still goes through end_line, losing a trailing CR and being dropped when
// nothing else is left.
void ListingSplitter::finish() {
  if (open_) end_line();
}

// Called only while open_, so the line at count - 1 exists and is the one being read.
void ListingSplitter::end_line() {
  open_ = false;
  std::string& line = out_.lines[static_cast<std::size_t>(out_.count - 1)];
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) out_.dropLast();
}

// The length check keeps the reads at the cache and date columns in range. The number is read from
// the size column on, past any blanks, and stops at the first non-digit.
int parse_file_status(const std::string& line, ftpFileAttributes& out) {
  if (line.size() < kListingLineMin) return FTP_NO_SIZE;
  std::size_t i = kSizeColumn;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  const std::size_t digits = i;
  long long value = 0;
  constexpr long long limit = std::numeric_limits<std::int32_t>::max();
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10 + (line[i] - '0');
    // Stopping at one past the int32 maximum keeps long digit runs from overflowing and still
    // admits -2147483648, whose magnitude is exactly that.
    if (value > limit + 1) return FTP_NO_SIZE;
  }
  if (i == digits) return FTP_NO_SIZE;
  if (negative) value = -value;
  // Example: 2147483648 without a sign fails here; with a minus it passes as the int32 minimum.
  if (value > limit || value < -limit - 1) return FTP_NO_SIZE;

  // Only an exact uppercase DK at columns 37 and 38 marks the file as in the cache.
  out.in_cache = line[kCacheColumn] == 'D' && line[kCacheColumn + 1] == 'K' ? 1 : 0;
  out.size = static_cast<std::int32_t>(value);
  out.date = line.substr(kDateColumn, kDateWidth);
  return FTP_OK;
}

namespace {

constexpr std::size_t kSizeColumnEnd = kDateColumn;  // the size column is 48 to 57

// Days of a month (1-12) of the Gregorian calendar.
int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// An empty text is no number, so a lone sign fails the callers' checks.
bool digits_only(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The blank-separated words of a line, with where each begins.
struct Word {
  std::size_t at;
  std::string_view text;
};
// Splitting stops after most words and the rest of the line is left unsplit, which is why a name
// with blanks is later cut from a word's position. The views point into line, which must outlive
// them.
std::vector<Word> words_of(std::string_view line, std::size_t most) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (words.size() < most) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    words.push_back({start, line.substr(start, i - start)});
  }
  return words;
}

// A line of the common long form: mode, links, owner, group, size, month,
// day, time or year, then the name.
struct LongForm {
  Word size, month, day, time;
};
// Nine words are needed, the ninth being the start of the name. Of the mode only its length and
// first character (a file type) are checked, of the month its length and first letter; the time is
// HH:MM or a four-digit year.
std::optional<LongForm> long_form(std::string_view line) {
  const std::vector<Word> w = words_of(line, 9);
  if (w.size() < 9) return std::nullopt;
  const std::string_view mode = w[0].text;
  if (mode.size() < 10 || std::string_view("-dlcbps").find(mode[0]) == std::string_view::npos)
    return std::nullopt;
  const std::string_view month = w[5].text, day = w[6].text, time = w[7].text;
  const bool month_ok = month.size() == 3 && std::isalpha(static_cast<unsigned char>(month[0]));
  const bool day_ok = day.size() <= 2 && digits_only(day);
  const bool time_ok = (time.size() == 5 && time[2] == ':' && digits_only(time.substr(0, 2)) &&
                        digits_only(time.substr(3))) ||
                       (time.size() == 4 && digits_only(time));
  if (!digits_only(w[1].text) || !digits_only(w[4].text) || !month_ok || !day_ok || !time_ok)
    return std::nullopt;
  return LongForm{w[4], w[5], w[6], w[7]};
}

}  // namespace

// A blank at column 47 keeps a number that runs in from the left from passing as the size; columns
// 48 to 57 must hold exactly one word, a sign and digits.
bool has_fixed_columns(const std::string& line) {
  if (line.size() < kListingLineMin || line[kSizeColumn - 1] != ' ') return false;
  const std::string_view column =
      std::string_view(line).substr(kSizeColumn, kSizeColumnEnd - kSizeColumn);
  const std::vector<Word> in_column = words_of(column, 2);
  if (in_column.size() != 1) return false;
  std::string_view number = in_column[0].text;
  if (number[0] == '+' || number[0] == '-') number.remove_prefix(1);
  if (!digits_only(number)) return false;
  if (const auto form = long_form(line)) {
    // Long owner and group names can push the long form's size into the
    // size column; its date then stands a place or more to the right.
    const std::size_t end = form->size.at + form->size.text.size();
    const std::size_t date_end = form->time.at + form->time.text.size();
    // Example: a size ending by column 57 and a month starting exactly at column 58 make the line
    // read the same both ways, so it passes.
    return form->size.at >= kSizeColumn && end <= kSizeColumnEnd &&
           form->month.at == kDateColumn && date_end <= kListingLineMin;
  }
  // A line that is no long form is judged by the size column alone.
  return true;
}

namespace {

// Whether a name as a listing shows it is the asked file: the name itself,
// a path that ends in it, or, for a name with a directory, its last part.
bool names_file(std::string_view listed, std::string_view file_name) {
  // An empty name matches nothing. The slash check keeps "xm1.mpg" from naming "m1.mpg" while
  // "/pub/m1.mpg" does; for file "pub/m1.mpg", a listed "m1.mpg" also matches.
  if (file_name.empty()) return false;
  if (listed == file_name) return true;
  if (listed.size() > file_name.size() &&
      listed.substr(listed.size() - file_name.size()) == file_name &&
      listed[listed.size() - file_name.size() - 1] == '/')
    return true;
  const auto slash = file_name.rfind('/');
  return slash != std::string_view::npos && listed == file_name.substr(slash + 1);
}

std::string lowered(std::string_view text) {
  std::string out(text);
  // tolower is given the value as unsigned char; a negative char would be undefined behaviour.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view without_leading_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

}  // namespace

ListedFile read_listing_line(const std::string& file_name, const std::string& line) {
  ListedFile out;
  if (has_fixed_columns(line)) {
    // The name follows the date.
    const std::string_view rest =
        without_leading_blanks(std::string_view(line).substr(kListingLineMin));
    // An empty rest stands for the archive's own line of the asked file; a line naming another
    // file gives kind none.
    if (!rest.empty() && !names_file(rest, file_name)) return out;
    out.kind = ListedFile::fixed;
    // kind fixed carries parse_file_status's result even when it is FTP_NO_SIZE.
    out.result = parse_file_status(line, out.attributes);
    return out;
  }
  const auto form = long_form(line);
  if (!form) return out;
  // One blank after the time, then the name, which may hold blanks itself.
  const std::size_t start = form->time.at + form->time.text.size() + 1;
  // min keeps substr in range should the time end the line; the name is tried both as cut and
  // without leading blanks, since alignment may add blanks.
  const std::string_view name = std::string_view(line).substr(std::min(start, line.size()));
  if (!names_file(name, file_name) && !names_file(without_leading_blanks(name), file_name))
    return out;
  out.kind = ListedFile::long_form;
  // Size and in_cache keep their defaults of 0; only the date comes from this form.
  out.attributes.date = long_form_date(line);
  return out;
}

// Scanning stops at the second matching line: out.line keeps the first, and several tells the
// caller the lines are a directory's entries.
ListingOfName read_listing(const std::string& file_name, const ftpServerResponse& lines) {
  ListingOfName out;
  for (int i = 0; i < lines.count; ++i) {
    const ListedFile line = read_listing_line(file_name, lines.lines[static_cast<std::size_t>(i)]);
    if (line.kind == ListedFile::none) continue;
    if (out.line.kind != ListedFile::none) {
      out.several = true;
      break;
    }
    out.line = line;
  }
  return out;
}

bool reads_as_pattern(const std::string& name) {
  return name.find_first_of(" \t*?[]{}~\\") != std::string::npos;
}

// The first and last lines are the reply's own code lines, so only the lines between are entries,
// each led by one blank. Facts and path split at the first blank, so a path with blanks stays
// whole.
MlstEntry parse_mlst_reply(const std::vector<std::string>& lines, const std::string& file_name) {
  MlstEntry out;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    std::string_view entry = lines[i];
    if (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    const auto blank = entry.find(' ');
    if (blank == std::string_view::npos || !names_file(entry.substr(blank + 1), file_name))
      continue;
    MlstEntry found;
    found.names_file = true;
    std::string type;
    std::string_view facts = entry.substr(0, blank);
    while (!facts.empty()) {
      const auto semi = facts.find(';');
      const std::string_view fact = facts.substr(0, semi);
      facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
      const auto eq = fact.find('=');
      // Facts without '=' are skipped.
      if (eq == std::string_view::npos) continue;
      const std::string key = lowered(fact.substr(0, eq));
      const std::string_view value = fact.substr(eq + 1);
      if (key == "type") {
        type = lowered(value);
        // A type other than file clears names_file while the facts are still read; an entry with
        // no type fact counts as a file.
        if (type != "file") found.names_file = false;
      } else if (key == "size" && digits_only(value) && value.size() <= 18) {
        found.has_size = true;
        found.size = std::stoll(std::string(value));
      } else if (key == "modify") {
        found.modify = std::string(value);
      }
    }
    if (found.names_file) return found;
    // A directory entry only marks out; a later entry that names a file still wins by returning
    // its own found.
    if (type == "dir" || type == "cdir" || type == "pdir") out.names_directory = true;
  }
  return out;
}

// Text after the 14 digits is allowed only when it begins with '.', a fraction that is then
// ignored.
std::string mlst_date(const std::string& modify, std::time_t now) {
  const std::string blanks(kDateWidth, ' ');
  // YYYYMMDDHHMMSS, perhaps with a fraction of a second.
  if (modify.size() < 14 || !digits_only(std::string_view(modify).substr(0, 14)) ||
      (modify.size() > 14 && modify[14] != '.'))
    return blanks;
  auto number = [&](std::size_t at, std::size_t width) {
    // stoi sees digits only, so it never throws.
    return std::stoi(modify.substr(at, width));
  };
  std::tm t{};
  t.tm_year = number(0, 4) - 1900;
  t.tm_mon = number(4, 2) - 1;
  t.tm_mday = number(6, 2);
  t.tm_hour = number(8, 2);
  t.tm_min = number(10, 2);
  t.tm_sec = number(12, 2);
  // Checked before timegm, which would take 30 February for 2 March. A
  // second of 60 is a leap second.
  if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 ||
      t.tm_mday > days_in_month(t.tm_year + 1900, t.tm_mon + 1) || t.tm_hour > 23 ||
      t.tm_min > 59 || t.tm_sec > 60)
    return blanks;
  // timegm reads t as UTC, as MLST and MDTM times are given.
  const std::time_t when = timegm(&t);
  // ls's rule; a daemon's clock a little ahead of ours still shows the time.
  constexpr std::time_t six_months = 31556952 / 2;
  const bool recent = when > now - six_months && when <= now + 3600;
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[32];
  if (recent)
    std::snprintf(text, sizeof text, "%s %2d %02d:%02d", months[t.tm_mon], t.tm_mday, t.tm_hour,
                  t.tm_min);
  else
    std::snprintf(text, sizeof text, "%s %2d %5d", months[t.tm_mon], t.tm_mday, t.tm_year + 1900);
  const std::string date = text;
  // Both forms give 12 characters for a four-digit year ("Dec 16 13:02", "Dec 16  2019"); any
  // other length falls back to blanks.
  return date.size() == kDateWidth ? date : blanks;
}

std::string mdtm_date(const std::string& final_line, std::time_t now) {
  // compare on a shorter line only compares unequal, so a short reply gives blanks without
  // throwing. Example: "213 20261216130226  " is trimmed to its 14 digits.
  if (final_line.compare(0, 4, "213 ") != 0) return std::string(kDateWidth, ' ');
  std::string_view time = std::string_view(final_line).substr(4);
  while (!time.empty() && (time.back() == ' ' || time.back() == '\t')) time.remove_suffix(1);
  return mlst_date(std::string(time), now);
}

bool says_no_files(const std::string& final_line) {
  // The size test guards substr(4); the character at index 3 is skipped whatever it is, so "550-No
  // files found" also matches, case aside.
  if (final_line.compare(0, 3, "550") != 0 || final_line.size() < 4) return false;
  const std::string text = lowered(without_leading_blanks(std::string_view(final_line).substr(4)));
  return text.compare(0, 14, "no files found") == 0;
}

void drop_dot_entries(ftpServerResponse& names) {
  // Compacts in place, keeping order: [".", "a", "..", "b"] becomes ["a", "b"] with count 2, and
  // the freed tail entries are cleared as dropLast does.
  int kept = 0;
  for (int i = 0; i < names.count; ++i) {
    std::string& name = names.lines[static_cast<std::size_t>(i)];
    if (name == "." || name == "..") continue;
    if (kept != i) names.lines[static_cast<std::size_t>(kept)] = std::move(name);
    ++kept;
  }
  for (int i = kept; i < names.count; ++i) names.lines[static_cast<std::size_t>(i)].clear();
  names.count = kept;
}

bool says_cut_short(const std::vector<std::string>& reply_lines) {
  // Case-insensitive, on any line of the reply; "truncat" covers both truncated and truncation.
  for (const std::string& line : reply_lines)
    if (lowered(line).find("truncat") != std::string::npos) return true;
  return false;
}

bool nlst_shows(const std::string& name) {
  // An empty name is never shown.
  return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos;
}

bool lists_name(const ftpServerResponse& names, const std::string& name) {
  // Exact and case-sensitive, unlike names_file: no path or last-part matching.
  for (int i = 0; i < names.count; ++i)
    if (names.lines[static_cast<std::size_t>(i)] == name) return true;
  return false;
}

std::string long_form_date(const std::string& line) {
  const auto form = long_form(line);
  if (!form) return std::string(kDateWidth, ' ');
  // Day right-aligned to 2 and time to 5 give 3 + 1 + 2 + 1 + 5 = 12, since long_form already
  // bounds their widths: "Jan 1 2020" becomes "Jan  1  2020".
  auto right = [](std::string_view text, std::size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + std::string(text);
  };
  return std::string(form->month.text) + " " + right(form->day.text, 2) + " " +
         right(form->time.text, 5);
}

int parse_size_reply(const std::string& final_line, std::int32_t& size) {
  // Only a final line starting with "213 " counts; trailing blanks are trimmed, while a leading
  // blank or sign after the code fails digits_only.
  if (final_line.compare(0, 4, "213 ") != 0) return FTP_NO_SIZE;
  std::string_view digits = std::string_view(final_line).substr(4);
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t'))
    digits.remove_suffix(1);
  if (!digits_only(digits)) return FTP_NO_SIZE;
  long long value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Stopping once past the int32 maximum keeps long runs from overflowing: "213 2147483648"
    // gives FTP_NO_SIZE.
    if (value > std::numeric_limits<std::int32_t>::max()) return FTP_NO_SIZE;
  }
  size = static_cast<std::int32_t>(value);
  return FTP_OK;
}
