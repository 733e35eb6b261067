// ftp_client.cpp -- the FTP dialogue over the system-call module.
#include "ftp_client.h"

#include "socket.h"

#include <arpa/inet.h>

#include <array>

FtpConnection& FtpConnection::operator=(FtpConnection&& other) noexcept {
  if (this != &other) {
    fd_ = std::move(other.fd_);
    reader_ = std::move(other.reader_);
    reason_ = other.reason_;
    reply_limit_ = other.reply_limit_;
    other.reader_.reset();
    other.reason_.clear();
  }
  return *this;
}

FtpConnection::~FtpConnection() = default;

int FtpConnection::lost(std::error_code why) {
  fd_.reset();
  reader_.reset();
  reason_ = why;
  return FTP_IO_ERROR;
}

namespace {

// A new socket connected to address:port within limit, its sends bounded by
// it too, or an invalid one with the reason in why.
sys::Fd connect_tcp(const in_addr& address, unsigned short port, std::chrono::milliseconds limit,
                    std::error_code& why) {
  sys::Fd fd = sys::tcp_socket(why);
  if (fd.valid() && (!sys::connect_to(fd.get(), ntohl(address.s_addr), port, limit, why) ||
                     !sys::set_send_limit(fd.get(), limit, why)))
    fd.reset();
  return fd;
}

}  // namespace

int ftpOpen(const std::string& host, const std::string& user, const std::string& password,
            int port, FtpConnection& connection) {
  ftpClose(connection);
  if (port < 0) port = 21;
  in_addr address{};
  if (int r = getHostAddress(host, address, &connection.reason_); r != FTP_OK) return r;
  connection.fd_ = connect_tcp(address, static_cast<unsigned short>(port),
                               connection.reply_limit_, connection.reason_);
  if (!connection.fd_.valid()) return FTP_CONNECT_FAILED;
  int r = ftpCheckResponse(connection);
  if (r == FTP_OK) r = ftpCommand(connection, "USER " + user);
  if (r == FTP_OK) r = ftpCommand(connection, "PASS " + password);
  if (r == FTP_OK) r = ftpCommand(connection, "TYPE I");
  if (r != FTP_OK) {
    const std::error_code why = connection.reason_;
    ftpClose(connection);
    connection.reason_ = why;
    return r;
  }
  return connection.socket();
}

int ftpCommand(FtpConnection& connection, const std::string& command,
               std::string* final_line) {
  return ftpCommand(connection, command, connection.reply_limit(), final_line);
}

int ftpCommand(FtpConnection& connection, const std::string& command,
               std::chrono::milliseconds limit, std::string* final_line) {
  // Nothing is sent on a connection that was closed, and its reason stays.
  if (!connection.fd_.valid()) return FTP_IO_ERROR;
  // A line end inside would smuggle a second command onto the connection.
  if (command.find_first_of("\r\n") != std::string::npos) return FTP_IO_ERROR;
  if (!sys::send_all(connection.socket(), command + "\r\n", connection.reason_)) {
    // Part of a command may have gone: the connection is out of step.
    if (connection.reason_ == std::errc::timed_out) return connection.lost(connection.reason_);
    return FTP_IO_ERROR;
  }
  return ftpCheckResponse(connection, limit, final_line);
}

int ftpCheckResponse(FtpConnection& connection, std::string* final_line) {
  return ftpCheckResponse(connection, connection.reply_limit(), final_line);
}

int ftpCheckResponse(FtpConnection& connection, std::chrono::milliseconds limit,
                     std::string* final_line) {
  using clock = std::chrono::steady_clock;
  // poll() would wait for ever on a closed connection's -1.
  if (!connection.fd_.valid()) return FTP_IO_ERROR;
  ReplyReader& reader = connection.reader_;
  ReplyStatus status = reader.scan();
  std::array<char, kReplyBufferLimit> buffer;
  // The limit is on the whole reply: a peer that sends a byte now and then
  // does not keep the caller for ever.
  const clock::time_point end = clock::now() + limit;
  while (status == ReplyStatus::incomplete) {
    const int fd = connection.socket();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - clock::now());
    // An error or hang-up is left to the receive, which says which it was.
    const sys::Wait wait = left.count() <= 0
                               ? sys::Wait::timeout
                               : sys::wait_readable(fd, left, connection.reason_);
    if (wait == sys::Wait::timeout)
      return connection.lost(std::make_error_code(std::errc::timed_out));
    if (wait == sys::Wait::failed) return FTP_WAIT_FAILED;
    const long n = sys::receive(fd, buffer.data(), reader.room(), connection.reason_);
    if (n <= 0) return FTP_IO_ERROR;  // the peer left, or the receive failed
    status = reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  // A first line without a three-digit code is no FTP reply at all: taking
  // its first character for a code would let a peer that is no FTP server
  // pass a log-in. It fails as a refusal does.
  if (status == ReplyStatus::bad) return FTP_BAD_RESPONSE;
  const FtpReply reply = reader.take();
  if (final_line) *final_line = reply.final_line;
  return reply_result(reply.code);
}

void ftpClose(FtpConnection& connection) {
  connection.fd_.reset();
  connection.reader_.reset();
  connection.reason_.clear();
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
  sys::Ipv4 peer = 0;
  if (!sys::peer_address(connection.socket(), peer, connection.reason_))
    return FTP_DATA_CONNECT_FAILED;
  sys::Fd data = sys::tcp_socket(connection.reason_);
  if (!data.valid()) return FTP_CONNECT_FAILED;
  if (!sys::connect_to(data.get(), peer, static_cast<unsigned short>(announced.port),
                       connection.reply_limit_, connection.reason_))
    return FTP_DATA_CONNECT_FAILED;
  return data.release();
}

int ftpGetPassiveSocket(FtpConnection& connection, ftpPassiveSocket& address) {
  return read_passive_address(connection, address);
}

int ftpReadServerResponse(int data_socket, ftpServerResponse& lines) {
  const sys::Fd data(data_socket);
  lines = ftpServerResponse(50);
  ListingSplitter splitter(lines);
  std::array<char, 4096> buffer;
  std::error_code ec;
  int result = FTP_OK;
  for (;;) {
    const auto wait = sys::wait_readable(data.get(), std::chrono::seconds(kDataSilenceSeconds), ec);
    if (wait == sys::Wait::timeout || wait == sys::Wait::failed) {
      result = wait == sys::Wait::timeout ? FTP_TIMEOUT : FTP_WAIT_FAILED;
      break;
    }
    const long n = sys::receive(data.get(), buffer.data(), buffer.size(), ec);
    if (n <= 0) {
      if (n < 0) result = FTP_IO_ERROR;
      break;
    }
    if (!splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      result = FTP_BAD_RESPONSE;
      break;
    }
  }
  splitter.finish();
  return result;
}

int ftpListFiles(FtpConnection& connection, ftpServerResponse& names) {
  const int data = ftpPassiveMode(connection);
  if (data < 0) return data;
  if (int r = ftpCommand(connection, "NLST"); r != FTP_OK) {
    sys::Fd(data).reset();
    return r;
  }
  // Otherwise the completion reply decides.
  if (ftpReadServerResponse(data, names) == FTP_BAD_RESPONSE) return FTP_BAD_RESPONSE;
  return ftpCheckResponse(connection);
}

int ftpGetFileStatus(FtpConnection& connection, const std::string& file_name,
                     ftpFileAttributes& attributes) {
  const std::string command = "LIST " + file_name;
  const int data = ftpPassiveMode(connection);
  if (data < 0) return data;
  if (int r = ftpCommand(connection, command); r != FTP_OK) {
    sys::Fd(data).reset();
    return r;
  }
  ftpServerResponse lines;
  if (ftpReadServerResponse(data, lines) == FTP_BAD_RESPONSE) return FTP_BAD_RESPONSE;
  if (int r = ftpCheckResponse(connection); r != FTP_OK) return r;
  if (lines.count == 0) return FTP_NOT_FOUND;
  const std::string& first = lines.lines[0];
  if (has_fixed_columns(first)) return parse_file_status(first, attributes);
  std::int32_t size = 0;
  if (int r = ftpGetFileSize(connection, file_name, size); r != FTP_OK) return r;
  attributes.in_cache = 0;
  attributes.size = size;
  attributes.date = long_form_date(first);
  return FTP_OK;
}

int ftpGetFileSize(FtpConnection& connection, const std::string& file_name, std::int32_t& size) {
  // A refusal is the server's answer that it states no size; a connection
  // that failed is told as such.
  auto refused = [](int r) { return r == FTP_BAD_RESPONSE || r == FTP_NOT_FOUND; };
  int r = ftpCommand(connection, "TYPE I");
  if (r == FTP_OK) {
    std::string final_line;
    r = ftpCommand(connection, "SIZE " + file_name, &final_line);
    if (r == FTP_OK) return parse_size_reply(final_line, size);
  }
  return refused(r) ? FTP_NO_SIZE : r;
}
