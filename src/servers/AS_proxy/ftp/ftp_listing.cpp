// ftp_listing.cpp -- data-connection lines and the listing-line columns.
#include "ftp_listing.h"

#include "ftp_codes.h"

#include <cctype>
#include <limits>
#include <optional>
#include <vector>

ftpServerResponse::ftpServerResponse(int initial_capacity) {
  if (initial_capacity > 0) {
    capacity = initial_capacity;
    lines.resize(static_cast<std::size_t>(capacity));
  }
}

void ftpServerResponse::enlarge() {
  capacity += 10;
  lines.resize(static_cast<std::size_t>(capacity));
}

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

void ftpServerResponse::dropLast() {
  if (count == 0) return;
  --count;
  lines[static_cast<std::size_t>(count)].clear();
}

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
    if (line_ - (last_cr_ ? 1 : 0) > kListingLineLimit) {
      over_limit_ = true;
      break;
    }
    if (ended) {
      line_ = 0;
      last_cr_ = false;
    }
    if (open_) {
      out_.strcatLine(out_.count - 1, piece);
    } else if (!piece.empty()) {
      out_.addLine(piece);
      open_ = true;
    }
    if (!ended) return true;
    if (open_) end_line();
    start = lf + 1;
  }
  return false;
}

void ListingSplitter::finish() {
  if (open_) end_line();
}

void ListingSplitter::end_line() {
  open_ = false;
  std::string& line = out_.lines[static_cast<std::size_t>(out_.count - 1)];
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) out_.dropLast();
}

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
    if (value > limit + 1) return FTP_NO_SIZE;
  }
  if (i == digits) return FTP_NO_SIZE;
  if (negative) value = -value;
  if (value > limit || value < -limit - 1) return FTP_NO_SIZE;

  out.in_cache = line[kCacheColumn] == 'D' && line[kCacheColumn + 1] == 'K' ? 1 : 0;
  out.size = static_cast<std::int32_t>(value);
  out.date = line.substr(kDateColumn, kDateWidth);
  return FTP_OK;
}

namespace {

constexpr std::size_t kSizeColumnEnd = kDateColumn;  // the size column is 48 to 57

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
    const std::size_t end = form->size.at + form->size.text.size();
    return form->size.at >= kSizeColumn && end <= kSizeColumnEnd;
  }
  return true;
}

std::string long_form_date(const std::string& line) {
  const auto form = long_form(line);
  if (!form) return std::string(kDateWidth, ' ');
  auto right = [](std::string_view text, std::size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + std::string(text);
  };
  return std::string(form->month.text) + " " + right(form->day.text, 2) + " " +
         right(form->time.text, 5);
}

int parse_size_reply(const std::string& final_line, std::int32_t& size) {
  if (final_line.compare(0, 4, "213 ") != 0) return FTP_NO_SIZE;
  std::string_view digits = std::string_view(final_line).substr(4);
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t'))
    digits.remove_suffix(1);
  if (!digits_only(digits)) return FTP_NO_SIZE;
  long long value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) return FTP_NO_SIZE;
  }
  size = static_cast<std::int32_t>(value);
  return FTP_OK;
}
