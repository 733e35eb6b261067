// MSMAdmin_i.cpp -- the administration servant. The users and the server
// access list live in files of their own, kept by the files module; until it
// is in place those operations answer that the feature is missing.
#include "MSMAdmin_i.h"

#include "title.h"
#include "unbuilt.h"
#include "utils.h"

MSMAdmin_i::MSMAdmin_i(_Playgate* const* server_member, const std::string& acl_file,
                       const std::string& passwd_file)
    : serverAclFileName(acl_file), passwdFileName(passwd_file), server(server_member) {}

void MSMAdmin_i::setTimeout(const Playgate::TimeU& timeout) {
  title("setTimeout");
  const MsmTime t = Utils::timeU2msmTime(timeout);
  status = playgateSetTimeout(*server, t);
  Utils::processStatus(*server, status);
}

void MSMAdmin_i::addUser(const char*, const char*) {
  title("addUser");
  unbuilt();
}

void MSMAdmin_i::delUser(const char*) {
  title("delUser");
  unbuilt();
}

void MSMAdmin_i::changePasswd(const char*, const char*) {
  title("changePasswd");
  unbuilt();
}

MSMAdmin::UserNameSeq* MSMAdmin_i::getUserList() {
  title("getUserList");
  unbuilt();
}

void MSMAdmin_i::recoverPasswdFile() {
  title("recoverPasswdFile");
  unbuilt();
}

void MSMAdmin_i::setServerAccess(const MSMAdmin::AccessRightSeq&) {
  title("setServerAccess");
  unbuilt();
}

MSMAdmin::AccessRightSeq* MSMAdmin_i::getServerAccess() {
  title("getServerAccess");
  unbuilt();
}

void MSMAdmin_i::recoverAccessFile() { unbuilt(); }

bool MSMAdmin_i::authorize(const char*, const char*) { unbuilt(); }

void MSMAdmin_i::checkServerACL(const MSMClient_i&, short) { unbuilt(); }
