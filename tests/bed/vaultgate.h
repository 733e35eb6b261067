// vaultgate.h -- bed::Vaultgate: the archive gateway as a process for one
// test, in front of one FTP server, bound in the test's naming service.
//
//   bed::NameServer names;
//   bed::FtpArchive archive;
//   bed::Vaultgate gate(names, bed::Vaultgate::server_of(archive));  // bound as gate.name()
//   AS_proxy_var as = AS_proxy::_narrow(gate.entry());
//
// The constructor returns once the name is bound (it throws
// std::runtime_error when the program ends first or does not bind in time);
// the destructor stops the process by pid.
#pragma once

#include "bed.h"
#include "ftp_archive.h"

#include <memory>
#include <string>
#include <vector>

namespace bed {

class Vaultgate {
 public:
  // The FTP server as the gateway's configuration file names it.
  struct Server {
    std::string host;
    int port = 0;
    std::string dir = "/";
    std::string user;
    std::string password;
  };
  template <typename Ftp>
  static Server server_of(const Ftp& ftp) {
    return Server{ftp.host(), ftp.port(), "/", ftp.user(), ftp.password()};
  }
  // vsftpd serves a directory of the real tree and starts each session
  // there: no CWD, as "/" would be the machine's root.
  static Server server_of(const Vsftpd& ftp) {
    return Server{ftp.host(), ftp.port(), "", ftp.user(), ftp.password()};
  }

  // name: the naming-service name in the gateway's "a.b" syntax; a fresh
  // "tests.archive..." when empty. env: "NAME=value" settings for it.
  // place: where it runs (a host of bed::Hosts, say). args: further
  // arguments ("-e", so that a start after a kill rebinds the name).
  Vaultgate(NameServer& names, const Server& server, std::string name = "",
            std::vector<std::string> env = {}, Place place = {},
            std::vector<std::string> args = {});
  ~Vaultgate();
  Vaultgate(const Vaultgate&) = delete;
  Vaultgate& operator=(const Vaultgate&) = delete;

  const std::string& name() const { return name_; }
  CORBA::Object_ptr entry();  // a new reference; the caller narrows and releases it
  Process& process() { return *process_; }
  const Process& process() const { return *process_; }
  int stop(int sig = 15 /* SIGTERM */) { return process_->stop(sig); }
  // Stops the gateway (SIGTERM, so that it unbinds its name) when it still
  // runs, and starts it again as before, under the same name; back once the
  // name is bound.
  void restart();

 private:
  void start();

  NameServer& names_;
  std::string name_;
  std::vector<std::string> argv_;
  Process::Options options_;
  std::unique_ptr<Process> process_;
};

}  // namespace bed
