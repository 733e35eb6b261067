// koru_server.h -- the main server koru_server, run in a directory of its
// own (VFS_HOME) against the test's naming service.
#pragma once

#include "bed.h"

#include <memory>
#include <string>
#include <vector>

namespace bed {

class KoruServer {
 public:
  // Files go in home (a new directory when empty); the server is started
  // by start(), so that a test can prepare the files first, at place.
  KoruServer(NameServer& names, std::string home = "", std::string name = "koru",
             Place place = {});

  // Starts the server and waits until it is bound; false when it ended or
  // did not bind in time. The extra arguments follow "-nNAME" (broker
  // options such as a second -ORBendPoint).
  bool start(std::vector<std::string> extra_env = {}, std::vector<std::string> extra_args = {});
  // SIGTERM, then waits; the exit status.
  int stop();
  // SIGKILL, then waits.
  void kill();

  const std::string& home() const { return home_; }
  std::string path(const std::string& file) const { return home_ + "/" + file; }
  const std::string& name() const { return name_; }
  Process& process() { return *process_; }
  // The server's object from the naming service (not narrowed).
  CORBA::Object_ptr object();

 private:
  NameServer& names_;
  std::string home_, name_;
  Place place_;
  std::unique_ptr<Process> process_;
};

}  // namespace bed
