// ftp_daemons.h -- two more standard FTP daemons for the tests, beside
// vsftpd: proftpd and pure-ftpd. Debian's FTP daemons conflict as packages,
// so these run from their packages unpacked by scripts/install-deps.sh into
// build/daemons (KORU_DAEMONS names another place).
//
// Each starts in the constructor on a free port of its host with a
// configuration of its own: one virtual user with a fresh password, who is
// shut in a fresh served directory (so the gateway's directory is "/") and
// whose files belong to "nobody"; it is waited for until it answers and is
// stopped by pid in the destructor. missing() says why one cannot run here
// (not unpacked, a library missing), for a test to skip with.
//
//   if (std::string why = bed::Proftpd::missing(); !why.empty()) GTEST_SKIP() << why;
//   bed::Proftpd proftpd;
//   proftpd.put("movie.mpg", bytes);
#pragma once

#include "bed.h"

#include <memory>
#include <string>
#include <vector>

namespace bed {

// The directory the daemons' packages are unpacked into.
std::string daemons_dir();

class Proftpd {
 public:
  static std::string missing();  // empty when it can run
  explicit Proftpd(const std::string& host = "127.0.0.1");

  std::string host() const { return host_; }
  int port() const { return port_; }
  std::string user() const;
  std::string password() const { return password_; }
  std::string root() const { return root_; }  // the served directory

  void put(const std::string& name, const std::string& bytes) const;
  // The commands received, in arrival order, each once it is under way
  // (a STOR while its data still comes); the password reads "(hidden)".
  std::vector<std::string> commands() const;
  Process& process() { return *process_; }

 private:
  std::string host_, root_, password_, trace_;
  int port_ = 0;
  std::unique_ptr<Process> process_;
};

// pure-ftpd keeps no log of commands.
class PureFtpd {
 public:
  static std::string missing();
  explicit PureFtpd(const std::string& host = "127.0.0.1");

  std::string host() const { return host_; }
  int port() const { return port_; }
  std::string user() const;
  std::string password() const { return password_; }
  std::string root() const { return root_; }

  void put(const std::string& name, const std::string& bytes) const;
  Process& process() { return *process_; }

 private:
  std::string host_, root_, password_;
  int port_ = 0;
  std::unique_ptr<Process> process_;
};

}  // namespace bed
