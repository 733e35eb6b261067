// passwd_file.h -- playgate's password file: logins, the administrator's
// user operations and the recovery from the ".bak" twin, with the damaged
// state that refuses changes until a recovery.
#pragma once

#include "outcome.h"
#include "system_users.h"

#include <functional>
#include <string>
#include <vector>

namespace pgfiles {

class PasswdFile {
 public:
  using KnownUser = std::function<bool(const std::string&)>;

  PasswdFile(std::string path, Trace trace, KnownUser known = system_user_known);

  // A login: success with guest false for the user's own entry, with guest
  // true for a user let in as "nobody"; 19 or 58 otherwise. Reads the file
  // whatever the damaged state.
  Outcome authorize(const std::string& user, const std::string& password, bool& guest) const;

  Outcome add_user(const std::string& user, const std::string& password);
  Outcome del_user(const std::string& user);
  Outcome change_password(const std::string& user, const std::string& password);
  Outcome user_list(std::vector<std::string>& names) const;
  // Copies the twin back over the file; clears the damaged state on success.
  Outcome recover();

  bool damaged() const { return damaged_; }
  const std::string& path() const { return path_; }

 private:
  Outcome refuse_when_damaged() const;
  // The file read and its twin refreshed; a file opened but not read to its
  // end fails with 59 and read_failed, one that cannot be opened with 60.
  Outcome read_for_change(std::string& content, bool create_when_missing,
                          const std::string& opened_trace, const std::string& read_failed);
  // The steps a change of one user's line begins with: the damaged state,
  // the name, the file read, the user looked for (found is lines.size()
  // when the user has no line).
  Outcome find_for_change(const std::string& user, const std::string& opened_trace,
                          const std::string& read_failed, std::vector<std::string>& lines,
                          size_t& found);
  Outcome hash_of(const std::string& password, std::string& hash) const;
  void say(const std::string& line) const {
    if (trace_) trace_(line);
  }

  std::string path_;
  Trace trace_;
  KnownUser known_;
  bool damaged_ = false;
};

}  // namespace pgfiles
