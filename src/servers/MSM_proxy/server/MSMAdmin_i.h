// MSMAdmin_i.h -- the administration object, handed to the superuser only:
// the gateway's users, its server access list, and the time-out of calls to
// the stream manager.
#pragma once

#include "MSM.hh"
#include "access_file.h"
#include "msm_client.h"
#include "passwd_file.h"

#include <string>

class MSMClient_i;

class MSMAdmin_i {
 public:
  // server: the gateway's connection member, read at every use, so that a
  // reconnect reaches this object too.
  MSMAdmin_i(_Playgate* const* server, const std::string& serverAclFileName,
             const std::string& passwdFileName);

  void setTimeout(const Playgate::TimeU& timeout);
  void addUser(const char* user, const char* password);
  void delUser(const char* user);
  void changePasswd(const char* user, const char* newPasswd);
  MSMAdmin::UserNameSeq* getUserList();
  void recoverPasswdFile();
  void setServerAccess(const MSMAdmin::AccessRightSeq& rights);
  MSMAdmin::AccessRightSeq* getServerAccess();
  void recoverAccessFile();

  // true for a user with an entry whose password matches; false for a guest
  // (no entry, a guest line); raises Reject otherwise.
  bool authorize(const char* user, const char* password);
  // Returns when client holds right (MSMAdmin::ACCESS_READ or _ADMIN) on
  // the gateway; raises Reject otherwise.
  void checkServerACL(const MSMClient_i& client, short right);

  const std::string serverAclFileName;
  const std::string passwdFileName;

 private:
  _Playgate* const* server;
  MsmReturn status = 0;
  // The two files with their damaged states (held in memory only).
  pgfiles::PasswdFile passwords;
  pgfiles::AccessFile access;
};

using MSMAdminMSMAdmin_i = POA_MSMAdmin_tie<MSMAdmin_i>;
