// gateway.h -- bed::Gateway: what the gateway processes of the bed
// (bed::Filegate, bed::Playgate) share: the program started against the
// test's naming service, waited for until its shut-down object is bound, and
// its two names resolved. With it the helpers of the gateways' process tests:
// one-component names, a run to the end, the orderly end's lines.
#pragma once

#include "bed.h"

#include <memory>
#include <string>
#include <vector>

namespace bed {

class Gateway {
 public:
  CORBA::Object_ptr entry();   // a new reference; the caller releases it
  CORBA::Object_ptr killer();  // the same for the shut-down object
  Process& process() { return *process_; }
  int stop(int sig = 15 /* SIGTERM */) { return process_->stop(sig); }
  // Stops the program (SIGTERM, so that it unbinds its names) when it still
  // runs, and starts it again as before, under the same names; back once
  // they are bound.
  void restart();
  const std::string& name() const { return name_; }
  const std::string& kill_name() const { return kill_name_; }

 protected:
  Gateway(NameServer& names, std::string name, std::string kill_name)
      : names_(names), name_(std::move(name)), kill_name_(std::move(kill_name)) {}
  // Runs argv (argv[0] the program's path, what the error names) and returns
  // once the kill object is bound; throws std::runtime_error when the
  // program ends first or does not bind in time.
  void start(const std::string& program, const std::vector<std::string>& argv,
             const Process::Options& options, Millis timeout);

 private:
  NameServer& names_;
  std::string name_, kill_name_;
  std::unique_ptr<Process> process_;
  // What start ran, for restart.
  std::string program_;
  std::vector<std::string> argv_;
  Process::Options options_;
  Millis timeout_{};
};

// A name of one component, id and an empty kind.
CosNaming::Name simple_name(const std::string& id);
// Whether the naming service resolves id.
bool is_bound(NameServer& names, const std::string& id);

// A program run to its end: the exit status and what it wrote.
struct Ended {
  int status;
  std::string out, err;
};
Ended run_to_end(const std::vector<std::string>& argv, const Process::Options& options,
                 Millis timeout = 20s);

// Fails the test unless out holds, after from and in this order, the lines of
// a gateway's orderly shut-down: the entry's unbinding ("Unbinding <what>
// from ..."), the kill server's, and "Server exiting".
void expect_orderly_end(const std::string& out, const std::string& what, size_t from = 0);

// Fails the test unless both of the gateway's references name 127.0.0.1 and
// no other host.
void expect_loopback_references(Gateway& gate);
// Asks the gateway to shut down through its kill object; fails the test
// unless it exits 0 after "About to shutdown....", ends in order and leaves
// neither of its names bound.
void expect_remote_shut_down(Gateway& gate, NameServer& names, const std::string& what);
// The same for stopping it by the signal sig, without the shut-down line.
void expect_signal_stop(Gateway& gate, int sig, NameServer& names, const std::string& what);

}  // namespace bed
