// access_file.cpp -- the server access file's operations. A change reads the
// whole file, refreshes its twin, then replaces the file atomically.
#include "access_file.h"

#include "file_store.h"
#include "text_lines.h"
#include "twin.h"

#include <cerrno>

namespace pgfiles {

namespace {

const char* const kDamagedRefusal = "Operation rejected. Access file may be crashed";
const char* const kOpenFailed = "Opening server access file failed";
const char* const kChangeFailed =
    "Changing contents of server access file failed. File may be crashed.";

}  // namespace

AccessFile::AccessFile(std::string path, Trace trace, KnownUser known)
    : path_(std::move(path)), trace_(std::move(trace)), known_(std::move(known)) {}

Outcome AccessFile::check(const std::string& user, int right) const {
  const int err = read_whole_file(path_, buffer_).error;
  if (err == ENOENT) return Outcome::success();
  if (err != 0) return Outcome::failure(kAuthFailed, "No access");
  if (!indexed_ || buffer_ != seen_) {
    index_ = AccessIndex(buffer_);
    seen_.swap(buffer_);
    indexed_ = true;
  }
  if (index_.granted(user, right)) return Outcome::success();
  return Outcome::failure(kAuthFailed, "No access");
}

Outcome AccessFile::get(std::vector<AccessRight>& rights) const {
  rights.clear();
  if (damaged_) return Outcome::failure(kFileCorrupt, kDamagedRefusal);
  std::string content;
  const ReadResult read = read_whole_file(path_, content);
  if (read.missing()) {
    rights.push_back({"*", kAccessRead | kAccessAdmin, kAccessOpAdd});
    return Outcome::success();
  }
  // A read error ends the listing as the end of the file does.
  if (!read.opened) return Outcome::failure(kFileOpenFailed, kOpenFailed);
  rights = listed_access(content);
  return Outcome::success();
}

Outcome AccessFile::set(const std::vector<AccessRight>& request, std::time_t now) {
  if (damaged_) return Outcome::failure(kFileCorrupt, kDamagedRefusal);
  for (const auto& entry : request) {
    std::string problem = access_name_problem(entry.name);
    if (!problem.empty()) return Outcome::failure(kBadArg, problem);
  }
  say("Request:");
  for (const auto& entry : request) say(request_trace_line(entry));
  std::vector<AccessRight> unique = unique_request(request, trace_);

  std::string content;
  const ReadResult read = read_whole_file(path_, content);
  if (read.read_failed()) {
    // It opens, so it is changed in place: its copy into the twin fails.
    say("Server access file opened successfully");
    return Outcome::failure(kBadFileOp, "Copying content to backup file failed.");
  }
  if (!read.ok() && !read.missing()) return Outcome::failure(kFileOpenFailed, kOpenFailed);
  bool created = read.missing();
  // A new file leaves an empty twin: a recovery then brings back no file's
  // content, as before the file was made.
  Outcome saved = refresh_backup(path_, created ? std::string() : content,
                                 "Opening backup file with passwords failed.",
                                 "Copying content to backup file failed.");
  if (!saved.ok()) return saved;
  std::string changed;
  if (created) {
    say("New server access file will be created");
    changed = created_access_file(unique, known_, now, trace_);
  } else {
    say("Server access file opened successfully");
    changed = updated_access_file(content, unique, known_);
  }
  if (!replace_whole_file(path_, changed).ok()) {
    damaged_ = true;
    return Outcome::failure(kFileCorrupt, kChangeFailed);
  }
  if (created) say("New server access file created");
  return Outcome::success();
}

Outcome AccessFile::recover() {
  const char* const failed = "Changing contents of access file failed. Access file may be crashed";
  std::string content;
  const ReadResult read = read_whole_file(backup_path_of(path_), content);
  if (!read.opened) return Outcome::failure(kFileOpenFailed, "Opening backup access file failed");
  if (read.read_failed()) {
    // Nothing is written from a twin read in part: the file keeps its content.
    say("Backup and access files opened");
    damaged_ = true;
    return Outcome::failure(kFileCorrupt, failed);
  }
  ReplaceResult written = replace_whole_file(path_, content);
  if (!written.created) return Outcome::failure(kFileOpenFailed, "Opening access file failed");
  say("Backup and access files opened");
  if (!written.ok()) {
    damaged_ = true;
    return Outcome::failure(kFileCorrupt, failed);
  }
  // The content copied back is traced, line by line.
  for (const auto& line : split_lines(content)) say(line);
  damaged_ = false;
  return Outcome::success();
}

}  // namespace pgfiles
