// passwd_format.cpp -- reading the password file's lines.
#include "passwd_format.h"

#include "text_lines.h"

namespace pgfiles {

Login decide_login(const std::vector<std::string>& lines, const std::string& user,
                   const std::function<bool(const std::string& hash)>& matches) {
  bool guests_allowed = false;
  for (const auto& line : lines) {
    // Only the first guest line is skipped. A later one is an ordinary line, so for user "nobody"
    // that later line decides the login.
    if (!guests_allowed && begins_with_entry(line, kGuestName)) {
      guests_allowed = true;
      continue;
    }
    if (begins_with_entry(line, user))
      return matches(line.substr(user.size() + 1)) ? Login::user : Login::wrong_password;
  }
  // Reached only when no line of user was found. For example, with lines "nobody:x" and "alice:h",
  // user "bob" gets guest.
  return guests_allowed ? Login::guest : Login::unknown_user;
}

size_t find_user_line(const std::vector<std::string>& lines, const std::string& user) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (begins_with_entry(lines[i], user)) return i;
  return lines.size();
}

std::vector<std::string> listed_user_names(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  for (const auto& line : lines) {
    auto colon = line.find(':');
    // Splits at the first ':', unlike owner lines; lines without ':' are left out.
    if (colon != std::string::npos) names.push_back(line.substr(0, colon));
  }
  return names;
}

}  // namespace pgfiles
