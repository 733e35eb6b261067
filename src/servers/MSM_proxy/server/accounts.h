// accounts.h -- the gateway's users and their rights on the gateway: the
// password file and the server access file, each failure raised as its
// Reject. Shared by the administration object, every client object (for
// its own password) and the entry object (logins, right checks, root's
// password at start), none of which needs another servant for it.
#pragma once

#include "access_file.h"
#include "passwd_file.h"

#include <string>
#include <vector>

class Accounts {
 public:
  Accounts(const std::string& serverAclFileName, const std::string& passwdFileName);
  Accounts(const Accounts&) = delete;
  Accounts& operator=(const Accounts&) = delete;

  // The administration's operations on the two files. Each writes the
  // banner of the MSMAdmin operation of its name first (recoverAccessFile
  // none), whoever calls it: a client's own password change and the start's
  // root password are traced as the administration's changes are.
  void addUser(const std::string& user, const std::string& password);
  void delUser(const std::string& user);
  void changePasswd(const std::string& user, const std::string& newPasswd);
  std::vector<std::string> getUserList();
  void recoverPasswdFile();
  void setServerAccess(const std::vector<pgfiles::AccessRight>& rights);
  std::vector<pgfiles::AccessRight> getServerAccess();
  void recoverAccessFile();

  // true for a user with an entry whose password matches; false for a guest
  // (no entry, a guest line); raises Reject otherwise. No banner.
  bool authorize(const std::string& user, const std::string& password);
  // Returns when user holds right (MSMAdmin::ACCESS_READ or _ADMIN) on the
  // gateway; raises Reject otherwise. No banner.
  void checkServerACL(const std::string& user, short right);

 private:
  // The two files with their damaged states (held in memory only).
  pgfiles::PasswdFile passwords;
  pgfiles::AccessFile access;
};
