// playgate.h -- bed::Playgate: the stream-manager gateway as a process for
// one test, in front of a stream manager (the stand-in) and bound in the
// test's naming service.
//
//   bed::NameServer names;
//   bed::StreamManager sm;
//   bed::Playgate gate(names);        // -r rootpw -h 127.0.0.1 -n playgate -k playgate_kill
//   Playgate_var pg = Playgate::_narrow(gate.entry());
//
// The gateway runs in dir() (a new temporary directory unless one is given),
// so its password, access and players-owners files are dir()'s "passwd",
// "serverACL" and "playersOwners"; write_players() fills the last before the
// start. The constructor returns once both names are bound (it throws
// std::runtime_error when the program ends first or does not bind in time).
// entry() and killer() resolve the two names; the caller narrows them.
// stop() sends SIGTERM and returns the exit status.
#pragma once

#include "bed.h"
#include "gateway.h"

#include <string>
#include <vector>

namespace bed {

class Playgate : public Gateway {
 public:
  struct Options {
    std::string sm_host = "127.0.0.1";        // -h
    std::string root_password = "rootpw";     // -r (empty: none given)
    std::string name = "playgate";            // -n, one component
    std::string kill_name = "playgate_kill";  // -k, one component
    std::string dir;                          // empty: a new temporary directory
    std::string players_owners;               // written to dir()/playersOwners when not empty
    std::vector<std::string> args;            // further arguments, e.g. "-e"
    std::vector<std::string> env;             // "NAME=value"
  };

  explicit Playgate(NameServer& names);
  Playgate(NameServer& names, Options options);

  const std::string& dir() const { return options_.dir; }
  // entry(), killer(), process() and stop() are Gateway's.

 private:
  Options options_;
};

}  // namespace bed
