// ftp_reply.h -- reading FTP replies out of received bytes, in any chunking.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A connection holds at most this many received bytes that no reply has
// consumed yet; a reply line that does not fit is a protocol error.
inline constexpr std::size_t kReplyBufferLimit = 4096;
// One reply, all its lines and line ends counted, holds at most this many
// bytes: a multi-line reply that goes on past it is a protocol error, not a
// wait without end.
inline constexpr std::size_t kReplyTotalLimit = 65536;

enum class ReplyStatus { complete, incomplete, bad };

struct FtpReply {
  std::string code;        // the first three characters of the first line
  std::string final_line;  // the last line, without its line end
  std::vector<std::string> lines;  // every line, the first and the last included
};

// 0 for a 1xx, 2xx or 3xx code; FTP_NOT_FOUND for 550; FTP_BAD_RESPONSE for
// any other 4xx or 5xx.
int reply_result(const std::string& code);

// The reply state of one control connection. Lines end with LF (a CR before
// it is dropped). A first line whose fourth character is '-' opens a
// multi-line reply, which ends at the first later line that starts with the
// same code and a blank; one that has not ended within kReplyTotalLimit
// bytes is bad. Bytes after a reply's final line stay held and begin the
// next reply.
class ReplyReader {
 public:
  // How many bytes the next receive may add.
  std::size_t room() const { return kReplyBufferLimit - held_.size(); }

  // Adds received bytes (at most room()) and scans them.
  ReplyStatus feed(std::string_view bytes);

  // Scans the bytes already held, e.g. a second reply that came in the same
  // receive as the first.
  ReplyStatus scan();

  // The reply that scan/feed reported complete; the next scan starts a new one.
  FtpReply take();

  // Forgets everything held (the connection is closed).
  void reset() { *this = ReplyReader(); }

 private:
  bool scan_line(const std::string& line);  // true when it ends the reply

  std::string held_;  // received bytes not yet scanned into a reply
  std::size_t reply_bytes_ = 0;  // of the reply being read, line ends included
  bool started_ = false;
  bool multiline_ = false;
  bool complete_ = false;
  bool bad_ = false;
  std::string code_;
  std::string final_line_;
  std::vector<std::string> lines_;
};
