// ftp_listing.cpp -- data-connection lines and the listing-line columns.
#include "ftp_listing.h"

#include "ftp_codes.h"

#include <limits>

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
