// ftp_client.cpp -- the FTP dialogue over the socket calls.
#include "ftp_client.h"

#include "ftp_socket.h"

#include <array>

FtpConnection& FtpConnection::operator=(FtpConnection&& other) noexcept {
  if (this != &other) {
    ftp_socket::close_fd(fd_);
    fd_ = other.fd_;
    reader_ = std::move(other.reader_);
    other.fd_ = -1;
    other.reader_.reset();
  }
  return *this;
}

FtpConnection::~FtpConnection() { ftp_socket::close_fd(fd_); }

int ftpOpen(const std::string& host, const std::string& user, const std::string& password,
            int port, FtpConnection& connection) {
  ftpClose(connection);
  if (port < 0) port = 21;
  in_addr address{};
  if (int r = getHostAddress(host, address); r != FTP_OK) return r;
  const int fd = ftp_socket::open_tcp();
  if (fd < 0) return FTP_CONNECT_FAILED;
  if (!ftp_socket::connect_to(fd, address, static_cast<unsigned short>(port))) {
    ftp_socket::close_fd(fd);
    return FTP_CONNECT_FAILED;
  }
  connection.fd_ = fd;
  int r = ftpCheckResponse(connection);
  if (r == FTP_OK) r = ftpCommand(connection, "USER " + user);
  if (r == FTP_OK) r = ftpCommand(connection, "PASS " + password);
  if (r == FTP_OK) r = ftpCommand(connection, "TYPE I");
  if (r != FTP_OK) {
    ftpClose(connection);
    return r;
  }
  return fd;
}

int ftpCommand(FtpConnection& connection, const std::string& command,
               std::string* final_line) {
  // A line end inside would smuggle a second command onto the connection.
  if (command.find_first_of("\r\n") != std::string::npos) return FTP_IO_ERROR;
  if (!ftp_socket::send_all(connection.socket(), command + "\r\n")) return FTP_IO_ERROR;
  return ftpCheckResponse(connection, final_line);
}

int ftpCheckResponse(FtpConnection& connection, std::string* final_line) {
  // poll() would wait for ever on a closed connection's -1.
  if (connection.fd_ < 0) return FTP_IO_ERROR;
  ReplyReader& reader = connection.reader_;
  ReplyStatus status = reader.scan();
  std::array<char, kReplyBufferLimit> buffer;
  while (status == ReplyStatus::incomplete) {
    if (ftp_socket::wait_readable(connection.fd_, -1) != ftp_socket::Wait::ready)
      return FTP_WAIT_FAILED;
    const long n = ftp_socket::receive(connection.fd_, buffer.data(), reader.room());
    if (n <= 0) return FTP_IO_ERROR;  // the peer left, or the receive failed
    status = reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  if (status == ReplyStatus::bad) return FTP_BAD_RESPONSE;
  const FtpReply reply = reader.take();
  if (final_line) *final_line = reply.final_line;
  return reply_result(reply.code);
}

void ftpClose(FtpConnection& connection) {
  ftp_socket::close_fd(connection.fd_);
  connection.fd_ = -1;
  connection.reader_.reset();
}

namespace {

// PASV and its announced address; the reply's code is not examined, the
// address in its last line decides.
int read_passive_address(FtpConnection& connection, ftpPassiveSocket& address) {
  std::string final_line;
  const int r = ftpCommand(connection, "PASV", &final_line);
  if (r == FTP_IO_ERROR || r == FTP_WAIT_FAILED) return FTP_PASSIVE_FAILED;
  return parse_passive_reply(final_line, address);
}

}  // namespace

int ftpPassiveMode(FtpConnection& connection) {
  ftpPassiveSocket announced;
  if (int r = read_passive_address(connection, announced); r != FTP_OK) return r;
  // Our own data connection goes to the server we are talking to, whatever
  // host the reply names: a reply cannot send us elsewhere.
  in_addr peer{};
  if (!ftp_socket::peer_address(connection.socket(), peer)) return FTP_DATA_CONNECT_FAILED;
  const int fd = ftp_socket::open_tcp();
  if (fd < 0) return FTP_CONNECT_FAILED;
  if (!ftp_socket::connect_to(fd, peer, static_cast<unsigned short>(announced.port))) {
    ftp_socket::close_fd(fd);
    return FTP_DATA_CONNECT_FAILED;
  }
  return fd;
}

int ftpGetPassiveSocket(FtpConnection& connection, ftpPassiveSocket& address) {
  return read_passive_address(connection, address);
}

int ftpReadServerResponse(int data_socket, ftpServerResponse& lines) {
  lines = ftpServerResponse(50);
  ListingSplitter splitter(lines);
  std::array<char, 4096> buffer;
  int result = FTP_OK;
  for (;;) {
    const auto wait = ftp_socket::wait_readable(data_socket, kDataSilenceSeconds * 1000);
    if (wait != ftp_socket::Wait::ready) {
      result = wait == ftp_socket::Wait::timeout ? FTP_TIMEOUT : FTP_WAIT_FAILED;
      break;
    }
    const long n = ftp_socket::receive(data_socket, buffer.data(), buffer.size());
    if (n <= 0) {
      if (n < 0) result = FTP_IO_ERROR;
      break;
    }
    splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  splitter.finish();
  ftp_socket::close_fd(data_socket);
  return result;
}

int ftpListFiles(FtpConnection& connection, ftpServerResponse& names) {
  const int data = ftpPassiveMode(connection);
  if (data < 0) return data;
  if (int r = ftpCommand(connection, "NLST"); r != FTP_OK) {
    ftp_socket::close_fd(data);
    return r;
  }
  ftpReadServerResponse(data, names);  // the completion reply decides
  return ftpCheckResponse(connection);
}

int ftpGetFileStatus(FtpConnection& connection, const std::string& file_name,
                     ftpFileAttributes& attributes) {
  const std::string command = "LIST " + file_name;
  const int data = ftpPassiveMode(connection);
  if (data < 0) return data;
  if (int r = ftpCommand(connection, command); r != FTP_OK) {
    ftp_socket::close_fd(data);
    return r;
  }
  ftpServerResponse lines;
  ftpReadServerResponse(data, lines);
  if (int r = ftpCheckResponse(connection); r != FTP_OK) return r;
  if (lines.count == 0) return FTP_NOT_FOUND;
  return parse_file_status(lines.lines[0], attributes);
}
