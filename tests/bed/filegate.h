// filegate.h -- bed::Filegate: the video-server gateway as a process for one
// test, bound in the test's naming service.
//
//   bed::NameServer names;
//   bed::ContentManager cm;
//   bed::Filegate gate(names);                   // -h 127.0.0.1 -n filegate -k filegate_kill
//   VFS_proxy_var vfs = VFS_proxy::_narrow(gate.entry());
//
// The constructor returns once both names are bound (it throws
// std::runtime_error when the program ends first or does not bind in time).
// entry() and killer() resolve the two names in the naming service; the
// caller narrows them. stop() sends SIGTERM and returns the exit status.
#pragma once

#include "bed.h"
#include "gateway.h"

#include <string>
#include <vector>

namespace bed {

class Filegate : public Gateway {
 public:
  struct Options {
    std::string cm_host = "127.0.0.1";      // -h
    std::string name = "filegate";          // -n, one component
    std::string kill_name = "filegate_kill";  // -k, one component
    std::vector<std::string> args;          // further arguments, e.g. "-e"
    std::vector<std::string> env;           // "NAME=value"
  };

  explicit Filegate(NameServer& names);
  // place: where it runs (a host of bed::Hosts, say).
  Filegate(NameServer& names, Options options, Place place = {});
  // entry(), killer(), process() and stop() are Gateway's.

 private:
  Options options_;
};

}  // namespace bed
