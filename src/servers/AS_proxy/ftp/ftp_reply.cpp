// ftp_reply.cpp -- the reply state machine of a control connection.
#include "ftp_reply.h"

#include "bug.h"
#include "ftp_codes.h"

#include <cctype>

int reply_result(const std::string& code) {
  if (!code.empty() && (code[0] == '4' || code[0] == '5'))
    return code == "550" ? FTP_NOT_FOUND : FTP_BAD_RESPONSE;
  return FTP_OK;
}

ReplyStatus ReplyReader::feed(std::string_view bytes) {
  // The caller must ask room() first and pass no more than it, so held_ never grows past
  // kReplyBufferLimit.
  KORU_INVARIANT(bytes.size() <= room());
  held_.append(bytes.data(), bytes.size());
  return scan();
}

ReplyStatus ReplyReader::scan() {
  // One feed may bring several lines, so scanning repeats until a reply ends or turns bad. Lines
  // after a finished reply stay in held_ for the next one.
  while (!complete_ && !bad_) {
    const std::size_t lf = held_.find('\n');
    if (lf == std::string::npos) {
      // A full buffer without a line end would never make progress.
      if (held_.size() >= kReplyBufferLimit) bad_ = true;
      break;
    }
    std::string line = held_.substr(0, lf);
    held_.erase(0, lf + 1);
    // The line end is counted too, so "230 OK\r\n" adds 8 bytes toward kReplyTotalLimit.
    reply_bytes_ += lf + 1;
    if (reply_bytes_ > kReplyTotalLimit) {
      bad_ = true;
      break;
    }
    // The CR is dropped only after counting, so the limit measures the bytes received.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    complete_ = scan_line(line);
  }
  if (bad_) return ReplyStatus::bad;
  return complete_ ? ReplyStatus::complete : ReplyStatus::incomplete;
}

bool ReplyReader::scan_line(const std::string& line) {
  final_line_ = line;
  lines_.push_back(line);
  if (!started_) {
    started_ = true;
    // A reply starts with a three-digit code; anything else is no reply.
    if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) ||
        !std::isdigit(static_cast<unsigned char>(line[2]))) {
      bad_ = true;
      return false;
    }
    code_ = line.substr(0, 3);
    // "230-Welcome" opens a multi-line reply. "230 OK", or a bare "230", ends the reply with that
    // one line.
    multiline_ = line.size() >= 4 && line[3] == '-';
    return !multiline_;
  }
  // After "230-", "230 done" ends the reply, while "230-more", "2301" or "231 x" do not.
  return line.size() >= 4 && line.compare(0, 3, code_) == 0 && line[3] == ' ';
}

FtpReply ReplyReader::take() {
  KORU_INVARIANT(complete_);
  FtpReply reply{code_, final_line_, std::move(lines_)};
  // The bytes after the final line survive the reset below and start the next reply.
  std::string rest = std::move(held_);
  *this = ReplyReader();
  held_ = std::move(rest);
  return reply;
}
