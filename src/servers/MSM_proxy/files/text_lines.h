// text_lines.h -- the line structure shared by playgate's three files, and
// the checks that keep a name from breaking it.
#pragma once

#include <string>
#include <vector>

namespace pgfiles {

// The lines of content without their line ends; a last line without one
// still counts, an empty content has none.
std::vector<std::string> split_lines(const std::string& content);

// The lines, each ended by a line end.
std::string join_lines(const std::vector<std::string>& lines);

// content with line appended after it, a line end added first where the
// last line had none, so that the two stay apart.
std::string append_line(const std::string& content, const std::string& line);

// True when line begins with name immediately followed by ':'.
bool begins_with_entry(const std::string& line, const std::string& name);

// Empty when name may be written into a file as a user name (no line end,
// no ':', not empty); otherwise the reason of the refusal.
std::string user_name_problem(const std::string& name);

// Empty when text holds no line end; otherwise the reason of the refusal,
// naming what the text is.
std::string line_end_problem(const std::string& text, const std::string& what);

inline std::string backup_path_of(const std::string& path) { return path + ".bak"; }

}  // namespace pgfiles
