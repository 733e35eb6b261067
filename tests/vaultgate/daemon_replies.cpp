// daemon_replies.cpp -- reading the captures, and the peer that replays them.
#include "daemon_replies.h"

#include "bed.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace {

// Captures are read from the source tree, one ".txt" file per daemon in tests/vaultgate/replies.
std::string replies_dir() { return bed::source_dir() + "/tests/vaultgate/replies"; }

// The text of a Python string literal, as the captures write data lines.
std::string unquote(const std::string& literal) {
  // A literal of fewer than two characters throws. Any other has its first and last character
  // dropped as quotes, whatever they are.
  if (literal.size() < 2) throw std::runtime_error("bad data line: " + literal);
  std::string out;
  // An escape is read only when a character follows the backslash before the closing quote; for
  // example 'a\tb' gives a, a tab, b.
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    char c = literal[i];
    if (c == '\\' && i + 2 < literal.size()) {
      const char e = literal[++i];
      if (e == 'r') c = '\r';
      else if (e == 'n') c = '\n';
      else if (e == 't') c = '\t';
      else if (e == 'x' && i + 2 < literal.size()) {
        // \x takes the two characters after the x as a hexadecimal byte and skips them; std::stoi
        // throws if they are not hex digits.
        c = static_cast<char>(std::stoi(literal.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else c = e;
    }
    out += c;
  }
  return out;
}

// The last component of a directory path: "<home>/b", "/b", "../b" are "b".
std::string last_component(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Trailing slashes were removed above, except for a lone "/", which stays and yields "" here.
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Lines that are empty or start with "#" are skipped. Lines starting "   | " are data of the last
// answer, lines matching entry start a new answer, and any other line continues the last reply. An
// empty file, or data or reply text before any command, throws.
Capture read_capture(const std::string& daemon) {
  const std::string text = bed::read_file(replies_dir() + "/" + daemon + ".txt");
  if (text.empty()) throw std::runtime_error("no capture " + daemon);
  // Group 1 is the three- or four-letter verb, 2 its optional argument, 3 an "error: " mark that
  // makes the answer refused, and 4 the first reply line. Example: "CWD /srv/b -> 250 OK" gives
  // command "CWD /srv/b", directory "b" and reply {"250 OK"}.
  static const std::regex entry(R"(^([A-Z]{3,4})(?: (.*?))? -> (error: )?(.*)$)");
  Capture capture{daemon, {}};
  std::string dir;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::smatch m;
    if (line.compare(0, 5, "   | ") == 0) {
      if (capture.answers.empty()) throw std::runtime_error("data before a command: " + line);
      capture.answers.back().data.push_back(unquote(line.substr(5)));
    } else if (std::regex_match(line, m, entry)) {
      Answer a;
      a.command = m[2].matched ? m[1].str() + " " + m[2].str() : m[1].str();
      a.refused = m[3].matched;
      a.reply = {m[4].str()};
      // A successful CWD sets the directory for this answer and every later one, so find can tell
      // the same command asked in different directories apart. A refused CWD keeps the previous
      // one.
      if (m[1] == "CWD" && !a.refused) dir = last_component(m[2].str());
      a.dir = dir;
      capture.answers.push_back(std::move(a));
    } else {
      if (capture.answers.empty()) throw std::runtime_error("reply before a command: " + line);
      capture.answers.back().reply.push_back(line);  // a multi-line reply goes on
    }
  }
  return capture;
}

int listen_on_loopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0)
    throw std::runtime_error("listen failed");
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Waits for fd to be readable, or for the wake pipe; false on the wake or
// after ten seconds, so that a peer never outlives its test.
bool readable(int fd, int wake) {
  pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  // The result is true only when poll returns before its ten-second timeout, nothing arrived on
  // the wake pipe, and fd shows POLLIN or POLLHUP. A hung-up peer therefore counts as readable,
  // and the following recv sees its close.
  return poll(p, 2, 10000) > 0 && !(p[1].revents & POLLIN) && (p[0].revents & (POLLIN | POLLHUP));
}

void send_text(int fd, const std::string& text) {
  // An empty text sends nothing. MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE,
  // and the result is ignored.
  if (!text.empty()) (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// Each line gets CR LF, so an empty vector gives "", which send_text then skips.
std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

// This is a linear search where the first answer with the same directory and exact command text
// wins. A command captured twice in one directory always replays its first answer.
const Answer* Capture::find(const std::string& dir, const std::string& command) const {
  for (const Answer& a : answers)
    if (a.dir == dir && a.command == command) return &a;
  return nullptr;
}

// Each capture is read once per run and kept. The mutex guards the map across threads, and a read
// that throws leaves the slot null, so the next call reads again.
const Capture& capture(const std::string& daemon) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Capture>> read;
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = read[daemon];
  if (!slot) slot = std::make_unique<Capture>(read_capture(daemon));
  return *slot;
}

// Returns every ".txt" name in the replies directory without the extension, sorted. size() > 4
// leaves out a file named just ".txt", and a directory that cannot be opened gives an empty list.
std::vector<std::string> captured_daemons() {
  std::vector<std::string> names;
  if (DIR* d = opendir(replies_dir().c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
        names.push_back(name.substr(0, name.size() - 4));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The listener and wake pipe are set up before the thread starts, since the thread uses both. It
// serves one control connection at a time until the wake pipe is written, ten seconds pass without
// a connection, or accept fails.
ReplayPeer::ReplayPeer(const Capture& capture, std::string dir)
    : capture_(capture), dir_(std::move(dir)) {
  listener_ = listen_on_loopback(port_);
  if (pipe(wake_) != 0) throw std::runtime_error("pipe failed");
  thread_ = std::thread([this] {
    while (readable(listener_, wake_[0])) {
      const int control = accept(listener_, nullptr, nullptr);
      if (control < 0) break;
      serve(control);
      close(control);
    }
  });
}

ReplayPeer::~ReplayPeer() {
  (void)!write(wake_[1], "x", 1);
  thread_.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

// Returns a copy under the mutex, because the server thread appends to received_ meanwhile.
std::vector<std::string> ReplayPeer::received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

// Each complete line, without its CR, is logged and then answered. USER, PASS and TYPE get fixed
// replies, PASV a fresh data listener, and anything else the capture's answer for dir_, or 502
// when the capture lacks it.
void ReplayPeer::serve(int control) {
  send_text(control, "220 replay of " + capture_.daemon + "\r\n");
  int data_listener = -1;
  std::string pending;
  for (;;) {
    // Lines already buffered are answered before reading more, so several commands in one receive
    // are each answered in order.
    const auto lf = pending.find('\n');
    if (lf == std::string::npos) {
      char buffer[512];
      if (!readable(control, wake_[0])) break;
      const ssize_t n = recv(control, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    std::string line = pending.substr(0, lf);
    pending.erase(0, lf + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(line);
    }
    // The verb is the text up to the first blank, or the whole line when there is none.
    const std::string verb = line.substr(0, line.find(' '));
    if (verb == "USER") {
      send_text(control, "331 Password please\r\n");
    } else if (verb == "PASS") {
      send_text(control, "230 Logged in\r\n");
    } else if (verb == "TYPE") {
      send_text(control, "200 Type set\r\n");
    } else if (verb == "PASV") {
      // A second PASV closes the earlier listener, so only the latest port is served.
      if (data_listener >= 0) close(data_listener);
      int port = 0;
      data_listener = listen_on_loopback(port);
      // The port is split into its high and low bytes: port 1025 becomes 4,1.
      send_text(control, "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) +
                             "," + std::to_string(port % 256) + ").\r\n");
    } else if (const Answer* a = capture_.find(dir_, line); !a) {
      send_text(control, "502 Command not implemented.\r\n");
    } else if (verb == "LIST" || verb == "NLST" || verb == "MLSD") {
      // A refused listing sends no 150 and opens no data connection; only its captured reply
      // follows. Otherwise the data lines go over one accepted data connection, if a PASV listener
      // exists and a client connects in time.
      if (!a->refused) {
        send_text(control, "150 Here it comes\r\n");
        if (data_listener >= 0 && readable(data_listener, wake_[0])) {
          const int data = accept(data_listener, nullptr, nullptr);
          if (data >= 0) {
            send_text(data, crlf_lines(a->data));
            close(data);
          }
        }
      }
      // The listener is closed after every listing, so each listing needs its own PASV.
      if (data_listener >= 0) close(data_listener);
      data_listener = -1;
      send_text(control, crlf_lines(a->reply));
    } else {
      send_text(control, crlf_lines(a->reply));
    }
  }
  if (data_listener >= 0) close(data_listener);
}
