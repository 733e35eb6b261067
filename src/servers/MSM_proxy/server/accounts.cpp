// accounts.cpp -- the password and access files' operations: the banner,
// the file module's operation, its outcome raised as Reject.
#include "accounts.h"

#include "file_outcome.h"
#include "title.h"
#include "trace.h"

#include <ctime>

namespace {

// Adapts trace to the line callback that both file objects take for the lines they report.
void trace_file_line(const std::string& line) { trace(line); }

}  // namespace

// Both files share trace_file_line for their reports and pgfiles::system_user_known as their test
// of a user name.
Accounts::Accounts(const std::string& serverAclFileName, const std::string& passwdFileName)
    : passwords(passwdFileName, trace_file_line, pgfiles::system_user_known),
      access(serverAclFileName, trace_file_line, pgfiles::system_user_known) {}

void Accounts::addUser(const std::string& user, const std::string& password) {
  title("addUser");
  pass_on(passwords.add_user(user, password));
}

void Accounts::delUser(const std::string& user) {
  title("delUser");
  pass_on(passwords.del_user(user));
}

void Accounts::changePasswd(const std::string& user, const std::string& newPasswd) {
  title("changePasswd");
  pass_on(passwords.change_password(user, newPasswd));
}

std::vector<std::string> Accounts::getUserList() {
  title("getUserList");
  std::vector<std::string> names;
  pass_on(passwords.user_list(names));
  return names;
}

void Accounts::recoverPasswdFile() {
  title("recoverPasswdFile");
  pass_on(passwords.recover());
}

void Accounts::setServerAccess(const std::vector<pgfiles::AccessRight>& rights) {
  title("setServerAccess");
  // The new rights are handed over with the current time, taken from std::time at the moment of
  // the call.
  pass_on(access.set(rights, std::time(nullptr)));
}

std::vector<pgfiles::AccessRight> Accounts::getServerAccess() {
  title("getServerAccess");
  std::vector<pgfiles::AccessRight> listed;
  pass_on(access.get(listed));
  return listed;
}

// Unlike the other file operations, no title call comes first, so no banner is written.
void Accounts::recoverAccessFile() { pass_on(access.recover()); }

bool Accounts::authorize(const std::string& user, const std::string& password) {
  bool guest = false;
  // A failed outcome raises its Reject through pass_on before anything is returned, so a false
  // result means only that the file counted the user as a guest.
  pass_on(passwords.authorize(user, password, guest));
  return !guest;
}

void Accounts::checkServerACL(const std::string& user, short right) {
  pass_on(access.check(user, right));
}
