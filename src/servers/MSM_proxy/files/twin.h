// twin.h -- the ".bak" twin of each of playgate's files: refreshed with the
// file's content before every change, copied back by a recovery.
#pragma once

#include "outcome.h"

#include <string>

namespace pgfiles {

// Gives the twin of path the content. A twin that cannot be created fails
// with code 60 and open_failed, one that cannot be written with code 59 and
// copy_failed (with_error_text: open_failed followed by the system's text
// for the error); the file itself is never touched here.
Outcome refresh_backup(const std::string& path, const std::string& content,
                       const std::string& open_failed, const std::string& copy_failed,
                       bool with_error_text = false);

}  // namespace pgfiles
