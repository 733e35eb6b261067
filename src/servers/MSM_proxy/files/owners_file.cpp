// owners_file.cpp -- the players-owners file's operations. A change reads
// the whole file, refreshes its twin, then replaces the file atomically.
#include "owners_file.h"

#include "file_store.h"
#include "text_lines.h"
#include "twin.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace pgfiles {

namespace {

// Failure texts shared by several operations. kChangeFailed is reported when recover cannot read
// the twin to its end or cannot rewrite the file, and when remove_entry's rewrite fails.
const char* const kChangeFailed = "Changing contents of player file failed.";
const char* const kDeleteCancelled = "Bad file operation. Deleting player entry cancelled.";
const char* const kAddCancelled = "Bad file operation. Adding player cancelled.";

}  // namespace

// The damaged mark starts false and lives only in this object, so a fresh object restores nothing
// until one of its own rewrites fails.
OwnersFile::OwnersFile(std::string path, Trace trace)
    : path_(std::move(path)), trace_(std::move(trace)) {}

OwnersIndex OwnersFile::load() const {
  std::string content;
  ReadResult read = read_whole_file(path_, content);
  // The read error is tested before !ok because a file opened but not read to its end also fails
  // ok(); a missing file falls through to the second test and gives 60.
  if (read.read_failed())
    return OwnersIndex::unreadable(
        Outcome::failure(kBadFileOp, "Bad file operation. Reading player's owner failed"), trace_);
  if (!read.ok())
    return OwnersIndex::unreadable(
        Outcome::failure(kFileOpenFailed, "Opening file with player's owners failed"), trace_);
  return OwnersIndex(content, trace_);
}

void OwnersFile::echo(const std::string& content) const {
  // Traces the content one line per trace call, after a twin copy or a restore.
  for (const auto& line : split_lines(content)) say(line);
}

Outcome OwnersFile::read_for_change(std::string& content, bool& missing,
                                    const std::string& read_failed) const {
  missing = false;
  ReadResult read = read_whole_file(path_, content);
  // A missing file is not an error: content is empty and missing is set, so add_entry can create
  // the file while the removals stop with success.
  if (read.missing()) {
    missing = true;
    content.clear();
    return Outcome::success();
  }
  // The file is read to be copied into the twin: a read that stops early
  // is that copy failing.
  if (read.read_failed()) return Outcome::failure(kBadFileOp, read_failed);
  if (!read.ok())
    return Outcome::failure(kFileOpenFailed, std::string("Opening file with players failed. Error: ") +
                                                 std::strerror(read.error));
  return Outcome::success();
}

Outcome OwnersFile::save_backup(const std::string& content, const std::string& copy_failed) const {
  // The twin gets the content as it was read, before any change, so a later failed rewrite leaves
  // a pre-change copy for recover; the content is echoed only when that copy was written.
  Outcome saved = refresh_backup(path_, content, "Opening backup player file failed. Error: ",
                                 copy_failed, true);
  if (saved.ok()) echo(content);
  return saved;
}

Outcome OwnersFile::recover() {
  // recover is the first step of every change, so a file that was never damaged takes this path.
  if (!damaged_) {
    say("Player file doesn't need recovering");
    return Outcome::success();
  }
  std::string content;
  const ReadResult read = read_whole_file(backup_path_of(path_), content);
  // A twin that cannot be opened leaves the mark set, and the change that called this is refused
  // with 60.
  if (!read.opened)
    return Outcome::failure(kFileOpenFailed, "Opening backup file with players failed");
  if (read.read_failed()) {
    // Nothing is written from a twin read in part; the mark stays, so the
    // next change tries again.
    say("Backup and player files opened");
    return Outcome::failure(kBadFileOp, kChangeFailed);
  }
  ReplaceResult written = replace_whole_file(path_, content);
  // created false means the temporary could not be made, so the file was not touched.
  if (!written.created) return Outcome::failure(kFileOpenFailed, "Opening player file failed");
  say("Backup and player files opened");
  if (!written.ok()) return Outcome::failure(kBadFileOp, kChangeFailed);
  echo(content);
  // Only a whole rewrite from the twin clears the mark; each failure above leaves it set for the
  // next attempt.
  damaged_ = false;
  say("Player file restored");
  return Outcome::success();
}

Outcome OwnersFile::add_entry(const std::string& player, const std::string& owner) {
  // Both names are checked before any file is touched; an empty problem text means the name is
  // accepted.
  std::string problem = line_end_problem(player, "Bad player name: it");
  if (problem.empty()) problem = user_name_problem(owner);
  if (!problem.empty()) return Outcome::failure(kBadArg, problem);
  // A file left damaged by an earlier failed rewrite is restored from its twin first; if that
  // fails, nothing is changed.
  Outcome restored = recover();
  if (!restored.ok()) return restored;
  std::string content;
  bool missing = false;
  Outcome opened = read_for_change(content, missing, kAddCancelled);
  if (!opened.ok()) return opened;
  Outcome saved = save_backup(content, kAddCancelled);
  if (!saved.ok()) return saved;
  say("Backup and player files have been opened");
  std::vector<std::string> lines = split_lines(content);
  // The twin has already been refreshed here, so a refused duplicate still rewrites the twin, with
  // the same content.
  if (find_player_line(lines, player) != lines.size())
    return Outcome::failure(kPlayerActive, "Player entry exist");
  // A failed rewrite marks the file damaged, so the next change copies the twin back before doing
  // anything else.
  if (!replace_whole_file(path_, append_line(content, owner_line(player, owner))).ok()) {
    damaged_ = true;
    return Outcome::failure(kBadFileOp, "Adding player failed");
  }
  say("Player added to the file");
  return Outcome::success();
}

Outcome OwnersFile::remove_entry(const std::string& player) {
  say("\t##remPlayerEntry");
  Outcome restored = recover();
  if (!restored.ok()) return restored;
  std::string content;
  bool missing = false;
  Outcome opened = read_for_change(content, missing, kDeleteCancelled);
  // A missing file has no entry to remove: opened is success and is returned as it is.
  if (!opened.ok() || missing) return opened;
  Outcome saved = save_backup(content, kDeleteCancelled);
  if (!saved.ok()) return saved;
  say("Backup and player files have been opened");
  say("Looking for player '" + player + "'");
  std::vector<std::string> lines = split_lines(content);
  size_t found = find_player_line(lines, player);
  for (size_t i = 0; i < lines.size() && i <= found; ++i)
    say("Searching line " + std::to_string(i + 1));
  if (found == lines.size()) {
    say("Player not found in the players file");
    return Outcome::success();
  }
  say("Player found in line " + std::to_string(found + 1));
  lines.erase(lines.begin() + static_cast<long>(found));
  std::string changed = join_lines(lines);
  if (!replace_whole_file(path_, changed).ok()) {
    damaged_ = true;
    return Outcome::failure(kBadFileOp, kChangeFailed);
  }
  say("Current file positions:");
  // get and put are the byte sizes of the content before and after the removal.
  say("\tget: " + std::to_string(content.size()));
  say("\tput: " + std::to_string(changed.size()));
  say("Player removed from player file");
  return Outcome::success();
}

Outcome OwnersFile::remove_unused(const std::function<bool(const std::string&)>& has_player) {
  Outcome restored = recover();
  if (!restored.ok()) return restored;
  std::string content;
  bool missing = false;
  Outcome opened = read_for_change(content, missing, kDeleteCancelled);
  if (!opened.ok() || missing) return opened;
  say("Backup and player files have been opened");
  std::vector<std::string> lines = split_lines(content);
  // Two passes are used. Every line is checked first, so a single line without ':' aborts with 59
  // before the twin or the file is written. The kept lines then go out in one rewrite.
  std::vector<bool> unused(lines.size(), false);
  bool any = false;
  std::string player, owner;
  for (size_t i = 0; i < lines.size(); ++i) {
    say("Searching line " + std::to_string(i));
    say("\tIts contents: " + lines[i]);
    if (!split_owner_line(lines[i], player, owner))
      return Outcome::failure(kBadFileOp, "Incorrect content of player file");
    say("Checking player " + player);
    if (!has_player(player)) {
      say("Unused player found in line " + std::to_string(i));
      unused[i] = true;
      any = true;
    }
  }
  // No unused player was found: neither the twin nor the file is written.
  if (!any) return Outcome::success();
  say("Copying content of the main file to the backup file.");
  Outcome saved = save_backup(content, kDeleteCancelled);
  if (!saved.ok()) return saved;
  say("Backup file created");
  std::vector<std::string> kept;
  for (size_t i = 0; i < lines.size(); ++i) {
    say(unused[i] ? "Skipping line " : "Copying line ");
    if (!unused[i]) kept.push_back(lines[i]);
  }
  if (!replace_whole_file(path_, join_lines(kept)).ok()) {
    damaged_ = true;
    return Outcome::failure(kBadFileOp, "Removing players failed.");
  }
  return Outcome::success();
}

}  // namespace pgfiles
