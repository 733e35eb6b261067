// file_store.h -- whole-file reads and atomic whole-file replacement, the
// only system calls of playgate's file logic.
#pragma once

#include <cerrno>
#include <string>

namespace pgfiles {

// How a whole-file read ended: a file that could not be opened (ENOENT when
// it does not exist) is told apart from one that was opened and then could
// not be read to its end.
struct ReadResult {
  int error = 0;        // 0, or the errno of the failure
  bool opened = false;  // the open succeeded: a failure is a read error
  bool ok() const { return error == 0; }
  bool missing() const { return !opened && error == ENOENT; }
  bool read_failed() const { return opened && error != 0; }
};

// Reads the whole file into out. On a read error out holds what was read
// before it (a reader that ends at an error keeps that much); a file that
// could not be opened leaves it empty.
ReadResult read_whole_file(const std::string& path, std::string& out);

struct ReplaceResult {
  int error = 0;         // 0, or the errno of the failure
  bool created = false;  // the temporary file could be created
  bool ok() const { return error == 0; }
};

// Gives path the content through a temporary file in the same directory
// (created exclusively, mode 0600), fsync, rename, fsync of the directory:
// after a crash at any moment the file holds either its old content or the
// new one. On failure the temporary is removed and the file is untouched.
ReplaceResult replace_whole_file(const std::string& path, const std::string& content);

}  // namespace pgfiles
