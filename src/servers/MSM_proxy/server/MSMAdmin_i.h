// MSMAdmin_i.h -- the administration object, handed to the superuser only:
// the gateway's users, its server access list, and the time-out of calls to
// the stream manager.
#pragma once

#include "MSM.hh"
#include "accounts.h"
#include "msm_client.h"

class MSMAdmin_i {
 public:
  // server: the gateway's connection member, read at every use, so that a
  // reconnect reaches this object too. accounts: the gateway's users.
  MSMAdmin_i(_Playgate* const* server, Accounts& accounts);

  void setTimeout(const Playgate::TimeU& timeout);
  void addUser(const char* user, const char* password);
  void delUser(const char* user);
  void changePasswd(const char* user, const char* newPasswd);
  MSMAdmin::UserNameSeq* getUserList();
  void recoverPasswdFile();
  void setServerAccess(const MSMAdmin::AccessRightSeq& rights);
  MSMAdmin::AccessRightSeq* getServerAccess();
  void recoverAccessFile();

 private:
  _Playgate* const* server;
  MsmReturn status = 0;
  Accounts& accounts;
};

using MSMAdminMSMAdmin_i = POA_MSMAdmin_tie<MSMAdmin_i>;
