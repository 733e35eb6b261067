// passwd_format.h -- the password file's lines ("name:hash"), read as plain
// text: which line decides a login, where a user's line is, which names
// the file lists.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pgfiles {

// The name whose line, when the file has one, lets unknown users in as guests.
inline const char* const kGuestName = "nobody";

enum class Login { user, guest, wrong_password, unknown_user };

// Decides a login over the file's lines. The first guest line only notes
// that guests are allowed (its password is never checked); any other line
// of user decides: matches(hash) gives user or wrong_password. With no such
// line: guest when a guest line was seen, else unknown_user.
Login decide_login(const std::vector<std::string>& lines, const std::string& user,
                   const std::function<bool(const std::string& hash)>& matches);

// The index of the first line of user, or lines.size() when there is none.
size_t find_user_line(const std::vector<std::string>& lines, const std::string& user);

// The text before the first ':' of every line that holds one, in file order.
std::vector<std::string> listed_user_names(const std::vector<std::string>& lines);

inline std::string passwd_line(const std::string& user, const std::string& hash) {
  return user + ":" + hash;
}

}  // namespace pgfiles
