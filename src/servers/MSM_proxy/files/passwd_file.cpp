// passwd_file.cpp -- the password file's operations. Every change reads the
// whole file, refreshes its twin with that content, then replaces the file
// atomically, so a crash leaves either file old or new.
#include "passwd_file.h"

#include "file_store.h"
#include "passwd_format.h"
#include "text_lines.h"
#include "twin.h"

#include "passwd.h"

#include <cerrno>
#include <optional>

namespace pgfiles {

namespace {

// The texts for the damaged refusal (61), a failed open (60), a failed rewrite (61) and a failed
// twin copy.
const char* const kDamagedRefusal = "Operation rejected. Password file may be crashed";
const char* const kOpenFailed = "Opening file with passwords failed";
const char* const kChangeFailed = "Changing contents of password file failed. Password file may be crashed";
const char* const kCopyFailed = "Copying content to backup file failed.";

}  // namespace

// known_ decides whether a name is a registered system user; damaged_ starts false.
PasswdFile::PasswdFile(std::string path, Trace trace, KnownUser known)
    : path_(std::move(path)), trace_(std::move(trace)), known_(std::move(known)) {}

Outcome PasswdFile::refuse_when_damaged() const {
  // Every change and the user list start here; only authorize and recover go on while the file is
  // damaged.
  if (damaged_) return Outcome::failure(kFileCorrupt, kDamagedRefusal);
  return Outcome::success();
}

Outcome PasswdFile::read_for_change(std::string& content, bool create_when_missing,
                                    const std::string& opened_trace,
                                    const std::string& read_failed) {
  ReadResult read = read_whole_file(path_, content);
  // With create_when_missing, a missing file counts as empty, so the twin is refreshed with
  // nothing and the first entry creates the file. Without it, a missing file is not read_failed
  // and falls through to the open failure, 60.
  if (read.missing() && create_when_missing) {
    content.clear();
  } else if (read.read_failed()) {
    return Outcome::failure(kBadFileOp, read_failed);
  } else if (!read.ok()) {
    return Outcome::failure(kFileOpenFailed, kOpenFailed);
  }
  // The twin gets the content as read, before anything is changed, so recover can undo a later
  // failed rewrite.
  Outcome saved = refresh_backup(path_, content, "Opening backup password file failed", kCopyFailed);
  if (!saved.ok()) return saved;
  // The opened trace is given only once both the read and the twin copy have worked.
  say(opened_trace);
  return Outcome::success();
}

Outcome PasswdFile::hash_of(const std::string& password, std::string& hash) const {
  // Both checks refuse with 2 before any hashing is done.
  if (passwd::too_long(password))
    return Outcome::failure(kBadArg, "Password too long: at most 511 bytes");
  if (password.find('\0') != std::string::npos)
    return Outcome::failure(kBadArg, "Password holds a zero byte");
  std::optional<std::string> made = passwd::make_hash(password);
  // An empty optional means no hash could be made; this is reported as 1, not as a bad argument.
  if (!made) return Outcome::failure(kFailed, "No password hash could be made");
  hash = *made;
  return Outcome::success();
}

Outcome PasswdFile::authorize(const std::string& user, const std::string& password,
                              bool& guest) const {
  guest = false;
  std::string content;
  // A file that cannot be read to its end denies, as one that cannot be
  // opened does.
  if (!read_whole_file(path_, content).ok())
    return Outcome::failure(kAuthFailed, "Can't open the password file");
  // The password is checked only against the hash of the line that decide_login picks.
  Login login = decide_login(split_lines(content), user, [&](const std::string& hash) {
    return passwd::verify(password, hash);
  });
  switch (login) {
    case Login::user:
      return Outcome::success();
    case Login::guest:
      guest = true;
      return Outcome::success();
    case Login::wrong_password:
      return Outcome::failure(kAuthFailed, "Wrong password");
    case Login::unknown_user:
      // unknown_user breaks out of the switch to the 58 below it.
      break;
  }
  return Outcome::failure(kUnknownUser, "Unknown user");
}

Outcome PasswdFile::add_user(const std::string& user, const std::string& password) {
  Outcome refused = refuse_when_damaged();
  if (!refused.ok()) return refused;
  std::string problem = user_name_problem(user);
  if (!problem.empty()) return Outcome::failure(kBadArg, problem);
  // Besides being well formed, the name must pass known_, which by default is system_user_known.
  if (!known_(user))
    return Outcome::failure(kUnknownUser, "User " + user + " not registered in /etc/passwd");
  std::string content;
  // The file is read here only to be copied into the twin.
  Outcome opened = read_for_change(content, true, "Backup and passwd files have been opened",
                                   kCopyFailed);
  if (!opened.ok()) return opened;
  std::vector<std::string> lines = split_lines(content);
  // The duplicate check runs after the twin copy, so a refused duplicate still refreshes the twin.
  if (find_user_line(lines, user) != lines.size())
    return Outcome::failure(kAlreadyExists,
                            "Password entry for this user already exist in password file");
  std::string hash;
  // Hashing comes only after the duplicate check, so a refused add makes no hash.
  Outcome hashed = hash_of(password, hash);
  if (!hashed.ok()) return hashed;
  if (!replace_whole_file(path_, append_line(content, passwd_line(user, hash))).ok()) {
    // From here on, every change and the list are refused with 61 until recover succeeds; nothing
    // in this class calls recover by itself.
    damaged_ = true;
    return Outcome::failure(kFileCorrupt, "Adding user failed. Password file may be crashed");
  }
  return Outcome::success();
}

Outcome PasswdFile::find_for_change(const std::string& user, const std::string& opened_trace,
                                    const std::string& read_failed,
                                    std::vector<std::string>& lines, size_t& found) {
  Outcome refused = refuse_when_damaged();
  if (!refused.ok()) return refused;
  std::string problem = user_name_problem(user);
  if (!problem.empty()) return Outcome::failure(kBadArg, problem);
  std::string content;
  // No create here: a missing file gives 60, since it has no line to change.
  Outcome opened = read_for_change(content, false, opened_trace, read_failed);
  if (!opened.ok()) return opened;
  lines = split_lines(content);
  say("Looking for user '" + user + "'");
  found = find_user_line(lines, user);
  for (size_t i = 0; i < lines.size() && i <= found; ++i)
    say("Searching line " + std::to_string(i + 1));
  return Outcome::success();
}

Outcome PasswdFile::del_user(const std::string& user) {
  std::vector<std::string> lines;
  size_t found = 0;
  Outcome looked = find_for_change(user, "Backup and passwd files have been opened",
                                   "Bad file operation. Changing password cancelled.", lines, found);
  if (!looked.ok()) return looked;
  // A user with no line gives 58, and nothing is written.
  if (found == lines.size()) return Outcome::failure(kUnknownUser, "User not found");
  say("User found in line " + std::to_string(found + 1));
  // The other lines keep their order; only the first line of the user, as found by find_user_line,
  // is removed.
  lines.erase(lines.begin() + static_cast<long>(found));
  std::string changed = join_lines(lines);
  if (!replace_whole_file(path_, changed).ok()) {
    damaged_ = true;
    return Outcome::failure(kFileCorrupt, std::string(kChangeFailed) + ".");
  }
  say("passwd file put position: " + std::to_string(changed.size()));
  return Outcome::success();
}

Outcome PasswdFile::change_password(const std::string& user, const std::string& password) {
  std::vector<std::string> lines;
  size_t found = 0;
  Outcome looked = find_for_change(user, "Temp and passwd files opened",
                                   "Bad file operation. Changing password file cancelled", lines,
                                   found);
  if (!looked.ok()) return looked;
  if (found == lines.size()) {
    // The last line read is traced without its hash.
    std::string last = lines.empty() ? std::string() : lines.back();
    say("Buffer contents : " + last.substr(0, last.find(':')));
    return Outcome::failure(kUnknownUser, "User not found");
  }
  say("User found in line " + std::to_string(found + 1));
  std::string hash;
  Outcome hashed = hash_of(password, hash);
  if (!hashed.ok()) return hashed;
  // The line is replaced in place, so the user keeps their position in the file.
  lines[found] = passwd_line(user, hash);
  std::string changed = join_lines(lines);
  if (!replace_whole_file(path_, changed).ok()) {
    damaged_ = true;
    return Outcome::failure(kFileCorrupt, kChangeFailed);
  }
  say("passwd file put position: " + std::to_string(changed.size()));
  return Outcome::success();
}

Outcome PasswdFile::user_list(std::vector<std::string>& names) const {
  // names is emptied first, so every failure returns an empty list.
  names.clear();
  Outcome refused = refuse_when_damaged();
  if (!refused.ok()) return refused;
  std::string content;
  ReadResult read = read_whole_file(path_, content);
  if (read.read_failed())
    return Outcome::failure(kBadFileOp, "Bad file operation. List might be incorrect or uncomplete.");
  if (!read.ok()) return Outcome::failure(kFileOpenFailed, kOpenFailed);
  names = listed_user_names(split_lines(content));
  say("List contents:");
  for (size_t i = 0; i < names.size(); ++i)
    say("name[" + std::to_string(i) + "]= " + names[i]);
  return Outcome::success();
}

Outcome PasswdFile::recover() {
  // The damaged mark is not consulted here: the twin is copied back whenever this is called.
  std::string content;
  const ReadResult read = read_whole_file(backup_path_of(path_), content);
  // A twin that cannot be opened leaves the damaged mark as it was.
  if (!read.opened)
    return Outcome::failure(kFileOpenFailed, "Opening backup file with passwords failed");
  if (read.read_failed()) {
    // Nothing is written from a twin read in part: the file keeps its content.
    say("Backup and passwd files opened");
    // A twin read only in part sets the mark even if it was clear, so changes are refused until a
    // whole copy succeeds.
    damaged_ = true;
    return Outcome::failure(kFileCorrupt, std::string(kChangeFailed) + ".");
  }
  ReplaceResult written = replace_whole_file(path_, content);
  // No temporary could be made, so the file is untouched and the mark stays as it was.
  if (!written.created) return Outcome::failure(kFileOpenFailed, "Opening password file failed");
  say("Backup and passwd files opened");
  if (!written.ok()) {
    damaged_ = true;
    return Outcome::failure(kFileCorrupt, kChangeFailed);
  }
  damaged_ = false;
  return Outcome::success();
}

}  // namespace pgfiles
