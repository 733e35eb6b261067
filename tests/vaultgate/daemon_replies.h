// daemon_replies.h -- what real FTP daemons answered to the gateway's
// commands, read from the captures in tests/vaultgate/replies/, and a peer
// that answers from such a capture, so that the FTP client meets each
// daemon's very lines without the daemon. The "-patterns" captures (MLST,
// MDTM, names that a glob reads) were taken from the daemons that
// scripts/install-deps.sh unpacks, and from inetutils' ftpd unpacked from
// its package; the "emulator" ones from tools/ftp_archive (see the
// replies' README).
//
//   const Capture& pure = capture("pureftpd");
//   ReplayPeer peer(pure, "b");          // the answers given in directory b
//   ftpOpen("127.0.0.1", "u", "p", peer.port(), c) ... ftpGetFileStatus(c, name, a)
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One command of a capture and what the daemon answered: its reply, whole
// (every line of a multi-line one), and the lines of the data connection.
struct Answer {
  std::string dir;      // the directory it was asked in ("b", "lo", "ro")
  std::string command;  // as sent ("LIST a b.mpg")
  std::vector<std::string> reply;
  bool refused = false;  // a 4xx or 5xx reply, given before any data
  std::vector<std::string> data;
};

struct Capture {
  std::string daemon;  // the file's name without ".txt"
  std::vector<Answer> answers;
  // The answer to command in dir, or null when it was never asked.
  const Answer* find(const std::string& dir, const std::string& command) const;
};

// A capture by its file name without ".txt"; throws when it cannot be read.
const Capture& capture(const std::string& daemon);
// Every capture of the directory.
std::vector<std::string> captured_daemons();

// An FTP peer on 127.0.0.1 that logs anyone in and answers each command of
// one directory of a capture as the daemon did; PASV opens a data listener,
// TYPE is accepted, a command the capture lacks is answered 502. It serves
// one connection after the other until it is destroyed.
class ReplayPeer {
 public:
  ReplayPeer(const Capture& capture, std::string dir);
  ~ReplayPeer();
  ReplayPeer(const ReplayPeer&) = delete;
  ReplayPeer& operator=(const ReplayPeer&) = delete;
  int port() const { return port_; }
  // The commands received so far, login included.
  std::vector<std::string> received();

 private:
  void serve(int control);
  const Capture& capture_;
  std::string dir_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};  // written by the destructor to end the thread
  std::mutex mutex_;
  std::vector<std::string> received_;
  std::thread thread_;
};
