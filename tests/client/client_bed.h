// client_bed.h -- one naming service for the client's tests, a recording
// server bound in it per test, and koru_client run against it.
#pragma once

#include "bed.h"

#include <memory>
#include <string>

namespace client_bed {

bed::NameServer& names();

struct Recording {
  std::string name;  // bound under this name
  std::string log;   // the calls it saw, one per line
  std::unique_ptr<bed::Process> process;
  std::string calls() const { return bed::read_file(log); }
};

// A recording server with the script, bound under a fresh name; with gone
// set, it also binds there a reference to an object that does not exist.
Recording start_recording(const std::string& script, const std::string& gone = "");

struct Run {
  int status = -1;
  std::string out, err;
};

struct RunOptions {
  std::string input;                // what standard input holds
  std::string cwd;                  // default: a fresh directory
  std::vector<std::string> env;     // added to NS_IOR_FILE and TZ
  bool set_ns_file = true;          // NS_IOR_FILE names the test's naming file
};

// koru_client with the arguments, run to its end, with no terminal.
Run run_client(const std::vector<std::string>& args, const RunOptions& options);

}  // namespace client_bed
