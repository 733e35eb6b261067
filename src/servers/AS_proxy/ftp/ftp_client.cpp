// ftp_client.cpp -- the FTP dialogue over the system-call module.
#include "ftp_client.h"

#include "socket.h"

#include <arpa/inet.h>

#include <array>
#include <ctime>
#include <limits>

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
  FtpReply reply;
  const int r = ftpCommandReply(connection, command, limit, final_line ? &reply : nullptr);
  if (final_line && !reply.code.empty()) *final_line = std::move(reply.final_line);
  return r;
}

int ftpCommandReply(FtpConnection& connection, const std::string& command,
                    std::chrono::milliseconds limit, FtpReply* reply) {
  // Nothing is sent on a connection that was closed, and its reason stays.
  if (!connection.fd_.valid()) return FTP_IO_ERROR;
  // A line end inside would smuggle a second command onto the connection.
  if (command.find_first_of("\r\n") != std::string::npos) return FTP_IO_ERROR;
  if (!sys::send_all(connection.socket(), command + "\r\n", connection.reason_)) {
    // Part of a command may have gone: the connection is out of step.
    if (connection.reason_ == std::errc::timed_out) return connection.lost(connection.reason_);
    return FTP_IO_ERROR;
  }
  return ftpCheckReply(connection, limit, reply);
}

int ftpCheckResponse(FtpConnection& connection, std::string* final_line) {
  return ftpCheckResponse(connection, connection.reply_limit(), final_line);
}

int ftpCheckResponse(FtpConnection& connection, std::chrono::milliseconds limit,
                     std::string* final_line) {
  FtpReply reply;
  const int r = ftpCheckReply(connection, limit, final_line ? &reply : nullptr);
  if (final_line && !reply.code.empty()) *final_line = std::move(reply.final_line);
  return r;
}

int ftpCheckReply(FtpConnection& connection, std::chrono::milliseconds limit, FtpReply* out) {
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
  FtpReply reply = reader.take();
  const int r = reply_result(reply.code);
  if (out) *out = std::move(reply);
  return r;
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

namespace {

// NLST of the current directory; completion, when given, receives its
// completion reply (or its refusal) whole.
int list_names(FtpConnection& connection, ftpServerResponse& names, FtpReply* completion) {
  const int data = ftpPassiveMode(connection);
  if (data < 0) return data;
  FtpReply reply;
  // A refusal that says the directory holds nothing is its empty list.
  auto empty_if_no_files = [&](int r) {
    if (r != FTP_NOT_FOUND || !says_no_files(reply.final_line)) return r;
    names = ftpServerResponse(50);
    return static_cast<int>(FTP_OK);
  };
  int r = ftpCommandReply(connection, "NLST", connection.reply_limit(), &reply);
  if (r != FTP_OK) {
    sys::Fd(data).reset();
  } else {
    // Otherwise the completion reply decides.
    if (ftpReadServerResponse(data, names) == FTP_BAD_RESPONSE) return FTP_BAD_RESPONSE;
    r = ftpCheckReply(connection, connection.reply_limit(), &reply);
    drop_dot_entries(names);
  }
  r = empty_if_no_files(r);
  if (completion) *completion = std::move(reply);
  return r;
}

}  // namespace

int ftpListFiles(FtpConnection& connection, ftpServerResponse& names) {
  return list_names(connection, names, nullptr);
}

namespace {

// A refusal of a command by its reply (4xx, 5xx), as against a connection
// that failed or fell out of step.
bool refused(int r) { return r == FTP_BAD_RESPONSE || r == FTP_NOT_FOUND; }

enum class Listing { answered, refused, failed };

// LIST of one file into lines; code holds the refusal's or failure's code.
Listing list_file(FtpConnection& connection, const std::string& file_name,
                  ftpServerResponse& lines, int& code) {
  code = ftpPassiveMode(connection);
  if (code < 0) return Listing::failed;
  const int data = code;
  code = ftpCommand(connection, "LIST " + file_name);
  if (code != FTP_OK) {
    sys::Fd(data).reset();
    return refused(code) ? Listing::refused : Listing::failed;
  }
  // Past its limits the completion reply is still to come: out of step.
  if (ftpReadServerResponse(data, lines) == FTP_BAD_RESPONSE) {
    code = FTP_BAD_RESPONSE;
    return Listing::failed;
  }
  code = ftpCheckResponse(connection);
  if (code == FTP_OK) return Listing::answered;
  return refused(code) ? Listing::refused : Listing::failed;
}

// TYPE I, then SIZE: 0 with the size (FTP_NO_SIZE past 31 bits), the
// refusal's code (FTP_NOT_FOUND: SIZE answered 550), or a failure's.
int ask_size(FtpConnection& connection, const std::string& file_name, std::int32_t& size) {
  int r = ftpCommand(connection, "TYPE I");
  if (r != FTP_OK) return r == FTP_NOT_FOUND ? FTP_BAD_RESPONSE : r;  // it says nothing of the file
  std::string final_line;
  r = ftpCommand(connection, "SIZE " + file_name, &final_line);
  return r == FTP_OK ? parse_size_reply(final_line, size) : r;
}

// MLST of a file: 0 with what its entry tells (the size by SIZE where it
// has none), FTP_NOT_FOUND when no entry names the file as a file (the
// command refused included), or a failure's code.
int ask_mlst(FtpConnection& connection, const std::string& file_name,
             ftpFileAttributes& attributes) {
  FtpReply reply;
  const int r =
      ftpCommandReply(connection, "MLST " + file_name, connection.reply_limit(), &reply);
  if (r != FTP_OK) return refused(r) ? FTP_NOT_FOUND : r;
  const MlstEntry entry = parse_mlst_reply(reply.lines, file_name);
  if (!entry.names_file) return FTP_NOT_FOUND;
  attributes.in_cache = 0;
  attributes.date = mlst_date(entry.modify, std::time(nullptr));
  if (!entry.has_size) return ftpGetFileSize(connection, file_name, attributes.size);
  if (entry.size > std::numeric_limits<std::int32_t>::max()) return FTP_NO_SIZE;
  attributes.size = static_cast<std::int32_t>(entry.size);
  return FTP_OK;
}

// Whether MLST says the name is a directory. A daemon lists a directory's
// entries for its name, and one of them may bear that name too.
bool mlst_says_directory(FtpConnection& connection, const std::string& file_name) {
  FtpReply reply;
  if (ftpCommandReply(connection, "MLST " + file_name, connection.reply_limit(), &reply) != FTP_OK)
    return false;
  return parse_mlst_reply(reply.lines, file_name).names_directory;
}

// MDTM's date of a file, or 12 blanks when it tells none.
std::string ask_date(FtpConnection& connection, const std::string& file_name) {
  std::string final_line;
  if (ftpCommand(connection, "MDTM " + file_name, &final_line) != FTP_OK)
    return std::string(kDateWidth, ' ');
  return mdtm_date(final_line, std::time(nullptr));
}

// Whether the directory's NLST, read whole, leaves the name out: 0 when it
// holds it or cannot say (refused, cut short, a name it would not show),
// FTP_NOT_FOUND when it leaves it out, or a failure's code.
int absent_from_names(FtpConnection& connection, const std::string& file_name) {
  if (!nlst_shows(file_name)) return FTP_OK;
  ftpServerResponse names;
  FtpReply completion;
  const int r = list_names(connection, names, &completion);
  if (r != FTP_OK) return refused(r) ? FTP_OK : r;
  if (says_cut_short(completion.lines) || lists_name(names, file_name)) return FTP_OK;
  return FTP_NOT_FOUND;
}

}  // namespace

int ftpGetFileStatus(FtpConnection& connection, const std::string& file_name,
                     ftpFileAttributes& attributes, bool* unanswered) {
  ftpServerResponse lines;
  int code = FTP_OK;
  const Listing listing = list_file(connection, file_name, lines, code);
  if (listing == Listing::failed) return code;
  const ListingOfName listed = read_listing(file_name, lines);
  // One name answered by several lines is a directory's entries.
  if (listed.several) return FTP_NO_SIZE;
  const ListedFile& found = listed.line;
  if (found.kind == ListedFile::fixed) {
    // The line of a file inside a directory of that name is not its size.
    if (mlst_says_directory(connection, file_name)) return FTP_NO_SIZE;
    attributes = found.attributes;
    return found.result;
  }
  if (found.kind == ListedFile::long_form) {
    std::int32_t size = 0;
    if (int r = ftpGetFileSize(connection, file_name, size); r != FTP_OK) return r;
    attributes = {0, size, found.attributes.date};
    return FTP_OK;
  }
  // No line names the file. A daemon that reads the name as patterns may
  // still know it by MLST, which takes the name as it is.
  const bool pattern = reads_as_pattern(file_name);
  if (pattern) {
    ftpFileAttributes told;
    const int r = ask_mlst(connection, file_name, told);
    if (r != FTP_NOT_FOUND) {
      if (r == FTP_OK || r == FTP_NO_SIZE) attributes = told;
      return r;
    }
  }
  std::int32_t size = 0;
  const int r = ask_size(connection, file_name, size);
  if (r == FTP_OK) {
    attributes = {0, size, ask_date(connection, file_name)};
    return r;
  }
  if (r == FTP_NO_SIZE) {
    attributes = {0, size, std::string(kDateWidth, ' ')};
    return r;
  }
  if (r == FTP_NOT_FOUND || !refused(r)) return r;
  // SIZE is not known here: a plain name's answered listing is the answer.
  if (!pattern) return listing == Listing::answered ? FTP_NOT_FOUND : code;
  // Nothing could report a pattern name; the directory's names still say
  // plainly whether it is there.
  if (const int absent = absent_from_names(connection, file_name); absent != FTP_OK)
    return absent;
  if (unanswered) *unanswered = true;
  return FTP_BAD_RESPONSE;
}

int ftpGetFileSize(FtpConnection& connection, const std::string& file_name, std::int32_t& size) {
  // A refusal is the server's answer that it states no size; a connection
  // that failed is told as such.
  const int r = ask_size(connection, file_name, size);
  return refused(r) ? FTP_NO_SIZE : r;
}
