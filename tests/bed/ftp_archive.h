// ftp_archive.h -- FTP servers for the tests: the archive emulator
// (tools/ftp_archive, on pyftpdlib) and vsftpd with a local test user.
//
// Both start in the constructor on a free port of their host (127.0.0.1, or
// 127.0.0.2 as "another host"), serve a fresh directory of their own, are
// waited for until they answer and are stopped by pid in the destructor.
//
//   bed::FtpArchive archive;                     // or FtpArchive({.fail_completion = 426})
//   archive.put("movie.mpg", bytes);             // a file on the archive
//   ... point a gateway at archive.host(), archive.port(), archive.user(),
//       archive.password() ...
//   archive.commands();                          // {"CONNECT", "USER archive", ...}
//
// commands() is the log of what the server received, one command per entry
// in arrival order, passwords masked. The emulator adds an entry "CONNECT"
// for each control connection; vsftpd's log has commands only.
#pragma once

#include "bed.h"

#include <memory>
#include <string>
#include <vector>

namespace bed {

// The archive emulator and its failure switches.
class FtpArchive {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    int fail_completion = 0;          // 426 or 451: every RETR and STOR ends with it
    bool refuse_pasv = false;         // PASV answered 502
    double stage_delay = 0;           // seconds a STAGE takes
    double login_delay = 0;           // seconds each PASS waits for its answer
    std::vector<std::string> cached{};  // names listed as in the disk cache ("DK")
    std::string hold_completion{};    // while this file exists, RETR and STOR
                                      // hold back their final reply
    // The first pause_retr_count retrievals (all: -1) send pause_retr_after
    // bytes, log "PAUSED RETR name" and stall until release(); -1: never.
    long long pause_retr_after = -1;
    int pause_retr_count = -1;
    // Every STOR makes its file empty, is answered 150 and never ends, as
    // pyftpdlib does when the source closed its data connection first.
    bool never_end_stor = false;
    // The first silent_greetings connections are accepted and hear nothing
    // (logged "CONNECT", "SILENT"), as from a daemon that hangs.
    int silent_greetings = 0;
    // LIST lines end at the date, naming no file, as the archive's own
    // layout has them.
    bool lines_end_at_date = false;
    // Commands answered 502, as by an archive that does not know them
    // ("MLST", "SIZE", "MDTM", "LIST").
    std::vector<std::string> refused{};
    // A host of bed::Hosts to run on; its address then stands for host.
    Place place{};
  };
  FtpArchive() : FtpArchive(Options{}) {}
  explicit FtpArchive(Options options);

  std::string host() const { return host_; }
  int port() const { return port_; }
  std::string user() const { return "archive"; }
  std::string password() const { return password_; }
  std::string root() const { return root_; }  // the served directory

  // Writes a file into the served directory.
  void put(const std::string& name, const std::string& bytes) const;
  // Lets stalled retrievals (and later ones) go on.
  void release() const;
  // The next stalled retrieval or held final reply ends its transfer
  // failed (426), as a transfer that broke; once.
  void break_transfer() const;
  std::vector<std::string> commands() const;
  Process& process() { return *process_; }
  // Ends the emulator at once (SIGKILL: its sessions and transfers break);
  // restart() starts it again (stopping it first) on the same port over the
  // same directory, back once it listens.
  void stop();
  void restart();

 private:
  void start();

  std::string host_, root_, password_, log_, release_, failure_;
  int port_ = 0;
  std::vector<std::string> argv_;
  Process::Options run_;
  std::unique_ptr<Process> process_;
};

// vsftpd in the foreground with its own configuration: a local user (made
// with useradd on first use, FTP-only: no shell, its own PAM service), PORT
// to any host allowed, the served directory owned by that user. extra holds
// further configuration lines ("cmds_denied=SIZE\n").
class Vsftpd {
 public:
  explicit Vsftpd(const std::string& host = "127.0.0.1", const std::string& extra = "");

  std::string host() const { return host_; }
  int port() const { return port_; }
  std::string user() const;
  std::string password() const { return password_; }
  std::string root() const { return root_; }

  void put(const std::string& name, const std::string& bytes) const;
  std::vector<std::string> commands() const;
  Process& process() { return *process_; }
  // Ends the daemon and every session it forked (SIGKILL), and starts it
  // again on the same port with the same configuration, back once it
  // listens.
  void stop();
  void restart();

 private:
  void start();

  std::string host_, root_, password_, log_, config_;
  int port_ = 0;
  std::unique_ptr<Process> process_;
};

// The index of the first entry of commands equal to command, or -1.
int command_index(const std::vector<std::string>& commands, const std::string& command);

}  // namespace bed
