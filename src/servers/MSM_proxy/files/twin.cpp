// twin.cpp -- refreshing the ".bak" twin of a file.
#include "twin.h"

#include "file_store.h"
#include "text_lines.h"

#include <cstring>

namespace pgfiles {

Outcome refresh_backup(const std::string& path, const std::string& content,
                       const std::string& open_failed, const std::string& copy_failed,
                       bool with_error_text) {
  // The twin is always written whole from content. It is never copied from the file on disk.
  ReplaceResult written = replace_whole_file(backup_path_of(path), content);
  if (written.ok()) return Outcome::success();
  // created false means the twin could not be opened at all. The error text appends strerror of
  // the errno kept in written.error. Otherwise the twin was created but the write failed.
  if (!written.created)
    return Outcome::failure(kFileOpenFailed,
                            with_error_text ? open_failed + std::strerror(written.error) : open_failed);
  return Outcome::failure(kBadFileOp, copy_failed);
}

}  // namespace pgfiles
