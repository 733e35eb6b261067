// owners_file.h -- playgate's players-owners file: the owner of each player
// it created, kept across restarts. A change that failed midway marks the
// file damaged; the next change first copies the ".bak" twin back.
#pragma once

#include "outcome.h"
#include "owners_format.h"

#include <functional>
#include <string>

namespace pgfiles {

class OwnersFile {
 public:
  OwnersFile(std::string path, Trace trace);

  // The whole file read once (start-up); an unreadable file gives an index
  // whose every answer is that failure: 60 when it could not be opened, 59
  // when it could not be read to its end.
  OwnersIndex load() const;

  // Appends the owner line of player (the file is created when missing);
  // 57 when player has a line already.
  Outcome add_entry(const std::string& player, const std::string& owner);
  // Removes the first line of player; nothing to do is success.
  Outcome remove_entry(const std::string& player);
  // Removes every line whose player has_player denies, in one rewrite.
  Outcome remove_unused(const std::function<bool(const std::string&)>& has_player);
  // Copies the twin back when the file is marked damaged.
  Outcome recover();

  bool damaged() const { return damaged_; }
  const std::string& path() const { return path_; }

 private:
  // The file's content (missing: there is none); a file opened but not read
  // to its end fails with 59 and read_failed, one that cannot be opened with 60.
  Outcome read_for_change(std::string& content, bool& missing,
                          const std::string& read_failed) const;
  Outcome save_backup(const std::string& content, const std::string& copy_failed) const;
  void say(const std::string& line) const {
    if (trace_) trace_(line);
  }
  void echo(const std::string& content) const;

  std::string path_;
  Trace trace_;
  bool damaged_ = false;
};

}  // namespace pgfiles
