// ftp_client.h -- a blocking FTP client: control connections, commands and
// replies, passive data connections, name listing and file status.
//
// Every call returns 0 (ftpOpen and ftpPassiveMode: a socket) or a negative
// code of ftp_codes.h. Calls on one connection are made one after the other,
// by one thread at a time; a connection may move to another thread between
// calls. Only ftpOpen (on its own failure), ftpClose and a limit that passes
// (see ftpCheckResponse) close a control connection.
#pragma once

#include "ftp_address.h"
#include "ftp_codes.h"
#include "ftp_listing.h"
#include "ftp_reply.h"

#include "fd.h"

#include <chrono>
#include <string>
#include <system_error>

// A connection's limit on each connect, send and reply, until it is given
// another one.
inline constexpr std::chrono::seconds kReplyLimit{30};

// A control connection and its own reply state. Moves, never copies.
class FtpConnection {
 public:
  FtpConnection() = default;
  FtpConnection(FtpConnection&& other) noexcept { *this = std::move(other); }
  FtpConnection& operator=(FtpConnection&& other) noexcept;
  FtpConnection(const FtpConnection&) = delete;
  FtpConnection& operator=(const FtpConnection&) = delete;
  ~FtpConnection();  // closes a connection still open

  int socket() const { return fd_.get(); }
  bool is_open() const { return fd_.valid(); }
  // The system's reason for the last failure of a call on this connection
  // that had one (a refused connect, a reset, an unknown host, a reply that
  // did not come in time: std::errc::timed_out); empty when the failure was
  // the peer's reply, or none came yet.
  std::error_code reason() const { return reason_; }

  // How long a connect (control or data), a command's send and a reply may
  // take on this connection, unless a call is given its own limit. It stays
  // across ftpClose and ftpOpen.
  std::chrono::milliseconds reply_limit() const { return reply_limit_; }
  void set_reply_limit(std::chrono::milliseconds limit) { reply_limit_ = limit; }

 private:
  friend int ftpOpen(const std::string&, const std::string&, const std::string&, int,
                     FtpConnection&);
  friend int ftpCheckReply(FtpConnection&, std::chrono::milliseconds, FtpReply*);
  friend int ftpCommandReply(FtpConnection&, const std::string&, std::chrono::milliseconds,
                             FtpReply*);
  friend void ftpClose(FtpConnection&);
  friend int ftpPassiveMode(FtpConnection&);
  // Ends a connection whose peer let a limit pass: a late reply would be
  // read as the answer to the next command.
  int lost(std::error_code why);
  sys::Fd fd_;
  ReplyReader reader_;
  std::error_code reason_;
  std::chrono::milliseconds reply_limit_{kReplyLimit};
};

// Connects to host (a dotted address or a name) on port (21 when negative),
// reads the greeting and logs in: USER, PASS, TYPE I, each step within the
// connection's reply limit. Returns the socket; on failure nothing stays open.
int ftpOpen(const std::string& host, const std::string& user, const std::string& password,
            int port, FtpConnection& connection);

// Sends the command and CR LF, then reads its reply within limit (the
// connection's reply limit in the first form). A command holding CR or LF
// is never sent (FTP_IO_ERROR). final_line, when given, receives the reply's
// last line.
int ftpCommand(FtpConnection& connection, const std::string& command,
               std::string* final_line = nullptr);
int ftpCommand(FtpConnection& connection, const std::string& command,
               std::chrono::milliseconds limit, std::string* final_line = nullptr);

// Reads the next reply without sending anything: a greeting, or a reply
// that follows an earlier one (the end of a transfer). The whole reply must
// come within limit (the connection's reply limit in the first form): past
// it the connection is closed and the result is FTP_IO_ERROR, as when the
// peer closes first, with reason() std::errc::timed_out. FTP_BAD_RESPONSE
// for bytes that are no reply, FTP_WAIT_FAILED when waiting fails.
int ftpCheckResponse(FtpConnection& connection, std::string* final_line = nullptr);
int ftpCheckResponse(FtpConnection& connection, std::chrono::milliseconds limit,
                     std::string* final_line = nullptr);

// ftpCommand and ftpCheckResponse that keep the whole reply (every line of
// a multi-line one), when reply is given.
int ftpCommandReply(FtpConnection& connection, const std::string& command,
                    std::chrono::milliseconds limit, FtpReply* reply);
int ftpCheckReply(FtpConnection& connection, std::chrono::milliseconds limit, FtpReply* reply);

// Closes the connection; no QUIT is sent.
void ftpClose(FtpConnection& connection);

// PASV, then a data connection to the control connection's peer on the
// announced port: the data socket, or a negative code.
int ftpPassiveMode(FtpConnection& connection);

// PASV, and the address it announces; nothing is connected.
int ftpGetPassiveSocket(FtpConnection& connection, ftpPassiveSocket& address);

// Reads a data connection to its end into a fresh collection and closes it:
// 0 at the end, FTP_TIMEOUT after kDataSilenceSeconds without data,
// FTP_WAIT_FAILED when waiting fails, FTP_IO_ERROR when a receive fails,
// FTP_BAD_RESPONSE past kListingTotalLimit or kListingLineLimit (the
// collection then holds what came before).
inline constexpr int kDataSilenceSeconds = 360;
int ftpReadServerResponse(int data_socket, ftpServerResponse& lines);

// NLST of the current directory: one name per line, "." and ".." left out.
// A refusal that says the directory holds no files is an empty list. A
// listing past its limits is FTP_BAD_RESPONSE whatever the completion reply
// says.
int ftpListFiles(FtpConnection& connection, ftpServerResponse& names);

// LIST of one file, read from the first line that names it: a line of the
// archive's fixed columns tells all (unless MLST says the name is a
// directory, whose listing is that of its entries: FTP_NO_SIZE); one of the
// common long form its date, the size coming from ftpGetFileSize; neither
// is ever in the cache. Where no line names the file (a refused or empty
// listing, or lines of other names, as daemons give that read the name as
// patterns): MLST for a name that reads as a pattern; then SIZE, with the
// date from MDTM (12 blanks when MDTM tells none). Then the file is absent
// (FTP_NOT_FOUND) when SIZE answers 550, or when SIZE is not known and the
// listing of a plain name was answered, or a pattern name's directory NLST,
// read whole, does not hold it. For a pattern name that nothing named
// otherwise, the result is FTP_BAD_RESPONSE and *unanswered, when given,
// is set.
int ftpGetFileStatus(FtpConnection& connection, const std::string& file_name,
                     ftpFileAttributes& attributes, bool* unanswered = nullptr);

// TYPE I, then SIZE of the file (RFC 3659: the bytes a binary retrieval
// sends). FTP_NO_SIZE when either is refused or the size does not fit 31
// bits; a failed connection gives its own code.
int ftpGetFileSize(FtpConnection& connection, const std::string& file_name, std::int32_t& size);
