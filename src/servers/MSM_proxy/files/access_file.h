// access_file.h -- playgate's server access file: the check of a right for
// every checked operation, the administrator's listing and change, and the
// recovery from the ".bak" twin, with the damaged state.
#pragma once

#include "access_list.h"
#include "outcome.h"

#include <ctime>
#include <string>
#include <vector>

namespace pgfiles {

class AccessFile {
 public:
  AccessFile(std::string path, Trace trace, KnownUser known);

  // Success when user holds right (kAccessRead or kAccessAdmin), else 19
  // "No access". The file is read anew at every check; only a file that does
  // not exist means no restriction, any other read failure denies.
  Outcome check(const std::string& user, int right) const;

  Outcome get(std::vector<AccessRight>& rights) const;
  Outcome set(const std::vector<AccessRight>& request, std::time_t now);
  Outcome recover();

  bool damaged() const { return damaged_; }
  const std::string& path() const { return path_; }

 private:
  void say(const std::string& line) const {
    if (trace_) trace_(line);
  }

  std::string path_;
  Trace trace_;
  KnownUser known_;
  bool damaged_ = false;
  // The last content read and its rights: a check whose bytes are the same
  // skips the parse (the bytes are still read and compared every time).
  mutable std::string seen_;
  mutable AccessIndex index_;
  mutable bool indexed_ = false;
  mutable std::string buffer_;
};

}  // namespace pgfiles
